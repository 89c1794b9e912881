/* Medida de fora: da tecla mandada à janela até o primeiro pixel mudado numa região dela. Manda as teclas da lista
 * em rodízio, uma a cada intervalo, e escreve o tempo de cada uma em milissegundos (uma por linha; 9999 = nada mudou
 * em 2 s). Uso: xtecla_pixel <janela> <x> <y> <largura> <altura> <teclas> <intervalo ms> <segundos>
 * As teclas são nomes do X separados por vírgula ("a,BackSpace"). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double Agora(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* O resumo da região: uma soma que muda quando qualquer pixel muda (FNV-1a das linhas). */
static uint64_t Resumo(Display *d, Window w, int x, int y, int lg, int al) {
  XImage *im = XGetImage(d, w, x, y, (unsigned)lg, (unsigned)al, AllPlanes, ZPixmap);
  if (!im)
    return 0;
  uint64_t h = 1469598103934665603ull;
  const unsigned char *p = (const unsigned char *)im->data;
  const size_t n = (size_t)im->bytes_per_line * (size_t)im->height;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
  XDestroyImage(im);
  return h;
}

static void Tecla(Display *d, Window w, KeyCode k, int desce) {
  XKeyEvent e;
  memset(&e, 0, sizeof e);
  e.type = desce ? KeyPress : KeyRelease;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.subwindow = None;
  e.time = CurrentTime;
  e.same_screen = True;
  e.keycode = k;
  XSendEvent(d, w, True, desce ? KeyPressMask : KeyReleaseMask, (XEvent *)&e);
}

int main(int argc, char **argv) {
  if (argc != 9) {
    fprintf(stderr, "uso: %s <janela> <x> <y> <largura> <altura> <teclas> <intervalo ms> <segundos>\n", argv[0]);
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "sem tela\n");
    return 1;
  }
  const Window w = (Window)strtoul(argv[1], NULL, 0);
  const int x = atoi(argv[2]), y = atoi(argv[3]), lg = atoi(argv[4]), al = atoi(argv[5]);
  KeyCode teclas[16];
  int n = 0;
  for (char *t = strtok(argv[6], ","); t && n < 16; t = strtok(NULL, ",")) {
    const KeySym s = XStringToKeysym(t);
    if (s == NoSymbol || !(teclas[n] = XKeysymToKeycode(d, s))) {
      fprintf(stderr, "tecla desconhecida: %s\n", t);
      return 2;
    }
    ++n;
  }
  if (n == 0)
    return 2;
  const double intervalo = atof(argv[7]), fim = Agora() + atof(argv[8]) * 1000.0;
  for (int i = 0; Agora() < fim; ++i) {
    const double inicio = Agora();
    const uint64_t antes = Resumo(d, w, x, y, lg, al);
    const double t0 = Agora();
    Tecla(d, w, teclas[i % n], 1);
    Tecla(d, w, teclas[i % n], 0);
    XFlush(d);
    double ms = 9999;
    while (Agora() - t0 < 2000) {
      if (Resumo(d, w, x, y, lg, al) != antes) {
        ms = Agora() - t0;
        break;
      }
    }
    printf("%.1f\n", ms);
    fflush(stdout);
    const double resta = intervalo - (Agora() - inicio);
    if (resta > 0)
      usleep((useconds_t)(resta * 1000));
  }
  XCloseDisplay(d);
  return 0;
}

// Faz as vezes da cópia nova do caixa nos testes da troca: anota ao lado de si como foi iniciada (o pid anterior
// do ambiente, o pai, os argumentos, os descritores herdados) e fica viva um pouco. Com TARVIO_FILHO_MODO=sair,
// sai na hora com 3, como um programa que não abre.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  const char *modo = getenv("TARVIO_FILHO_MODO");
  if (modo && strcmp(modo, "sair") == 0)
    return 3;
  int herdados = 0;
  DIR *d = opendir("/proc/self/fd");
  if (d) {
    struct dirent *e;
    while ((e = readdir(d)) != NULL)
      if (atoi(e->d_name) > 2 && atoi(e->d_name) != dirfd(d))
        ++herdados;
    closedir(d);
  }
  char caminho[4096];
  snprintf(caminho, sizeof caminho, "%s.rodou.tmp", argv[0]);
  FILE *f = fopen(caminho, "w");
  if (!f)
    return 1;
  const char *anterior = getenv("TARVIO_PID_ANTERIOR");
  fprintf(f, "pid_anterior=%s\nppid=%d\nherdados=%d\n", anterior ? anterior : "", (int)getppid(), herdados);
  for (int i = 1; i < argc; ++i)
    fprintf(f, "arg=%s\n", argv[i]);
  fclose(f);
  char final[4096];
  snprintf(final, sizeof final, "%s.rodou", argv[0]);
  rename(caminho, final);
  sleep(3);
  return 0;
}

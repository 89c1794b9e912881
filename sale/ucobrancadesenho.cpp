// A geometria e a pintura do painel "Cobrança", de um instantâneo tirado sob a trava. A geometria sai de uma
// função só: a pintura desenha onde ela diz e o clique procura nos mesmos retângulos.
#include "core/ufiossoltos.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "panels/upainel.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/picture.h"
#include "sale/ucobranca.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace {
constexpr TCor kCinza = 0x4D4D4D, kCinzaClaro = 0x9A9A9A, kCinzaFundo = 0xE6E6E6, kVerde = 0x27AE60,
               kVermelho = 0xD64541, kFundo = 0xF7FBFE;
// kMargem is the inset on both sides of the panel; kLadoQr is the side of the square QR area.
constexpr int kMargem = 24, kLadoQr = 260;
// Um QR maior que isto não é QR de Pix: o painel mostra a caixa cinza e o copia-e-cola.
constexpr size_t kMaxBase64 = 1024 * 1024;
// Caps each PNG side, both in the header check and in the decoder limits (1024 × 1024 pixels at
// most).
constexpr int kMaxLadoPng = 1024;
// How long the "Copiado!" label stays after a copy.
constexpr uint64_t kCopiadoMs = 2000;

bool PixNaTela(const TInstantaneoCobranca &e) {
  return e.Provedor == pcMercadoPago && e.Tipo == "pix";
}

// The default {} rectangle is empty, which is how a part is left off the screen.
bool Vazio(const TRect &r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}

void Botao(TCanvas &c, const TRect &r, std::string_view legenda, TCor fundo, TCor letra) {
  DesenharCaixa(c, r, 10, 0, SemCor, CorRgb(fundo));
  EscreverTexto(c, r, legenda, 16, TEstiloFonte::Semi, letra, TAlinha::Centro);
}

// Lado de um PNG pelo cabeçalho, sem decodificar: um PNG gigante nem chega a ser montado.
bool LadosPng(const std::string &b, int &largura, int &altura) {
  // Checks the standard PNG signature and that the first chunk is IHDR; width and height are
  // big-endian at offsets 16 and 20, so a 2000×10 image is refused before any decoding.
  static const char kAssinatura[] = "\x89PNG\r\n\x1a\n";
  if (b.size() < 24 || b.compare(0, 8, kAssinatura, 8) != 0 || b.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&](size_t i) {
    return uint32_t(uint8_t(b[i])) << 24 | uint32_t(uint8_t(b[i + 1])) << 16 | uint32_t(uint8_t(b[i + 2])) << 8 |
           uint32_t(uint8_t(b[i + 3]));
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > uint32_t(kMaxLadoPng) || h > uint32_t(kMaxLadoPng))
    return false;
  largura = int(w);
  altura = int(h);
  return true;
}

// A imagem do QR, decodificada uma vez por código num fio à parte: um PNG de 1 MB vindo do servidor pode levar mais
// que um quadro, e a pintura não espera por ele. Até ficar pronta o painel mostra a caixa cinza; a volta do relógio
// repinta e ela aparece.
struct TQrDecodificado {
  std::mutex trava;
  std::string chave;                           // o código em decodificação ou pronto
  std::shared_ptr<const plat::Picture> imagem; // vazia enquanto decodifica ou quando não se lê
};
TQrDecodificado gQr;
TFiosSoltos gFiosQr; // depois de gQr: no fim do processo os fios são juntados antes de gQr sumir

std::shared_ptr<const plat::Picture> DecodificarQr(const std::string &base64, const std::string &arquivo) {
  std::string bytes;
  int w = 0, h = 0;
  // The base64 is size-checked before decoding and the decoder is capped too; the file path is
  // only the demo preview.
  const bool lido = arquivo.empty() ? base64.size() <= kMaxBase64 && DeBase64(base64, bytes, kMaxBase64)
                                    : plat::ReadFile(arquivo, bytes);
  plat::PictureLimits limites;
  limites.MaxSide = kMaxLadoPng;
  limites.MaxPixels = long(kMaxLadoPng) * kMaxLadoPng;
  auto imagem = std::make_shared<plat::Picture>();
  // If reading fails, the header is refused or decoding fails, the result is nullptr and the
  // painter keeps the gray box.
  if (!lido || !LadosPng(bytes, w, h) || !imagem->LoadFromMemory(bytes, nullptr, limites))
    return nullptr;
  return imagem;
}

std::shared_ptr<const plat::Picture> ImagemQr(const TInstantaneoCobranca &e) {
  // The key is the base64 itself or "arquivo:" plus the path, so a demo file and a server QR never
  // share a key.
  const std::string chave = e.ImagemArquivo.empty() ? e.QrCodeBase64 : "arquivo:" + e.ImagemArquivo;
  if (chave.empty())
    return nullptr;
  {
    std::lock_guard<std::mutex> g(gQr.trava);
    // Same key returns what is stored, null while decoding or when unreadable; an unreadable code
    // is not retried until the key changes.
    if (chave == gQr.chave)
      return gQr.imagem;
    gQr.chave = chave;
    gQr.imagem.reset();
  }
  // Finished threads are reaped before a new one starts, so the list does not grow with each code.
  gFiosQr.JuntarAcabados();
  // Copies of the strings are captured because the snapshot e is gone once the paint returns.
  gFiosQr.Soltar([chave, base64 = e.QrCodeBase64, arquivo = e.ImagemArquivo] {
    auto imagem = DecodificarQr(base64, arquivo);
    std::lock_guard<std::mutex> g(gQr.trava);
    if (gQr.chave == chave) // outro código chegou enquanto este decodificava: este não vale mais
      gQr.imagem = std::move(imagem);
  });
  return nullptr;
}

std::string Subtitulo(const TInstantaneoCobranca &e) {
  if (e.Provedor == pcStone)
    return "Maquininha Stone";
  return PixNaTela(e) ? "Pix na tela" : "Maquininha Mercado Pago";
}

} // namespace

std::string RotuloTipoCobranca(const std::string &tipo) {
  if (tipo == "credit_card")
    return "CRÉDITO";
  if (tipo == "debit_card")
    return "DÉBITO";
  if (tipo == "pix")
    return "PIX";
  if (tipo == "voucher")
    return "VOUCHER";
  // Fallback uppercases ASCII letters only: "boleto" becomes "BOLETO"; other bytes stay as they
  // are.
  std::string r = tipo;
  for (char &ch : r)
    if (ch >= 'a' && ch <= 'z')
      ch = char(ch - 'a' + 'A');
  return r;
}

void EsperarQrCobranca() {
  // Joins every pending decode; afterwards gQr holds the result for the latest key.
  gFiosQr.JuntarTodos();
}

TGeometriaCobranca GeometriaCobranca(const TInstantaneoCobranca &e, int w, int h) {
  TGeometriaCobranca g;
  const int largura = LarguraPainel(w);
  const int x0 = w - largura, l = x0 + kMargem, r = w - kMargem;
  g.Painel = {x0, 0, w, h};
  // Header band 84, gap 16, type badge 28, gap 8, value 56, gap 12 = 204; DesenharCobranca draws
  // the badge and value at these same offsets, so both must change together.
  int y = 84 + 16 + 28 + 8 + 56 + 12; // faixa, selo do tipo, valor
  // The QR and copy row appear only for an on-screen Pix not marked PixNaoCancelado; otherwise the
  // message starts right below the value.
  if (PixNaTela(e) && !e.PixNaoCancelado) {
    const int meio = (l + r) / 2;
    g.Qr = {meio - kLadoQr / 2, y, meio + kLadoQr / 2, y + kLadoQr};
    y += kLadoQr + 12;
    // With r = 1000 the code box ends at 888 and Copiar spans 896–1000, an 8 px gap.
    g.Codigo = {l, y, r - 112, y + 44};
    g.Copiar = {r - 104, y, r, y + 44};
    y += 56;
  }
  g.TopoMensagem = y;
  // The Esc button is 52 tall, 24 above the bottom; the progress bar is 4 px high just inside its
  // bottom edge.
  g.Esc = {l, h - 24 - 52, r, h - 24};
  g.Barra = {g.Esc.Left + 10, g.Esc.Bottom - 8, g.Esc.Right - 10, g.Esc.Bottom - 4};
  if (PorForaDisponivel(e))
    g.PorFora = {l, g.Esc.Top - 12 - 52, r, g.Esc.Top - 12};
  return g;
}

void TPainelCobranca::Paint(TCanvas &c, int w, int h) {
  // MouseDown recomputes the geometry from these, so clicks hit what was painted.
  TelaLargura = w;
  TelaAltura = h;
  DesenharCobranca(c, w, h);
}

void DesenharCobranca(TCanvas &c, int w, int h) {
  // One snapshot per frame, so every part is drawn from the same state.
  const TInstantaneoCobranca e = InstantaneoCobranca();
  if (e.Estado == TEstadoCob::Nada)
    return;
  const TGeometriaCobranca g = GeometriaCobranca(e, w, h);
  const int l = g.Painel.Left + kMargem, r = g.Painel.Right - kMargem;
  PreencherTranslucido(c, {0, 0, g.Painel.Left, h}, CorRgb(0x000000), 40);
  PreencherRetangulo(c, g.Painel, CorRgb(kFundo));
  DesenharCabecalhoPainel(c, g.Painel.Left, g.Painel.Right - g.Painel.Left, "Cobrança", Subtitulo(e));

  int y = 84 + 16;
  const std::string rotulo = RotuloTipoCobranca(e.Tipo);
  DefinirFonte(c, 13, TEstiloFonte::Semi, CorRgb(kBranco));
  const int larguraSelo = LarguraTexto(c, rotulo) + 24;
  DesenharCaixa(c, {l, y, l + larguraSelo, y + 28}, 14, 0, SemCor, CorRgb(kAzul));
  EscreverTexto(c, {l, y, l + larguraSelo, y + 28}, rotulo, 13, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
  y += 28 + 8;
  // Centavos to reais, e.g. 1990 shows as 19,90.
  EscreverTexto(c, {l, y, r, y + 56}, FormatarReais(ArredondarCentavos(double(e.ValorCentavos) / 100.0)), 40,
                TEstiloFonte::Semi, kCinza);

  if (!Vazio(g.Qr)) {
    if (const auto p = ImagemQr(e)) {
      PreencherRetangulo(c, g.Qr, CorRgb(kBranco));
      c.DrawPicture(*p, g.Qr.Left, g.Qr.Top, g.Qr.Right, g.Qr.Bottom);
    } else {
      DesenharCaixa(c, g.Qr, 12, 0, SemCor, CorRgb(kCinzaFundo));
      EscreverTexto(c, g.Qr, "Use o código copia-e-cola", 15, TEstiloFonte::Semi, kCinzaClaro, TAlinha::Centro);
    }
    DesenharCaixa(c, g.Codigo, 8, 1, CorRgb(kCinzaClaro), CorRgb(kBranco));
    EscreverTexto(c, {g.Codigo.Left + 10, g.Codigo.Top, g.Codigo.Right - 10, g.Codigo.Bottom}, e.CopiaECola, 12,
                  TEstiloFonte::Normal, kCinza);
    // CopiadoEm 0 means never copied; otherwise the label holds for 2 s.
    const bool copiado = e.CopiadoEm != 0 && plat::GetTickCount64() - e.CopiadoEm < kCopiadoMs;
    Botao(c, g.Copiar, copiado ? "Copiado!" : "Copiar", copiado ? kVerde : kAzul, kBranco);
  }

  y = g.TopoMensagem;
  if (e.Estado == TEstadoCob::Falhou) {
    ElipseSuave(c, l, y + 4, l + 36, y + 40, CorRgb(kVermelho), SemCor, 0);
    EscreverTexto(c, {l, y + 4, l + 36, y + 40}, "\xE2\x9C\x95", 18, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    DefinirFonte(c, 16, TEstiloFonte::Semi, CorRgb(kVermelho));
    DesenharTextoQuebrado(c, {l + 48, y, r, y + 72}, e.Mensagem, TAlinha::Esquerda);
  } else {
    DefinirFonte(c, 16, TEstiloFonte::Semi, CorRgb(kCinza));
    DesenharTextoQuebrado(c, {l, y, r, y + 72}, e.Mensagem, TAlinha::Esquerda);
  }
  y += 80;

  const bool porFora = !Vazio(g.PorFora);
  const bool pix = PixNaTela(e);
  if (porFora) {
    DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kCinza));
    // The explanation fills the space between the message area and the button.
    DesenharTextoQuebrado(c, {l, y, r, g.PorFora.Top - 8},
                          "Cobre na outra maquininha e finalize aqui. A venda fecha igual \xE2\x80\x94 fica só "
                          "marcada como cobrada por fora.",
                          TAlinha::Esquerda);
    Botao(c, g.PorFora, e.Ocupado ? "Conferindo\xE2\x80\xA6" : "Enter - Cobrar por fora e finalizar", kVerde, kBranco);
  } else if (e.Estado == TEstadoCob::Aguardando && !pix) {
    DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kCinzaClaro));
    DesenharTextoQuebrado(c, {l, y, r, g.Esc.Top - 8},
                          "Se já foi pro cartão e não deu pra cancelar aqui, cancele na própria maquininha.",
                          TAlinha::Esquerda);
  }

  std::string esc;
  double resta = 0;
  // Ocupado wins over everything, then Falhou, then the countdown.
  if (e.Ocupado) {
    esc = "Cancelando\xE2\x80\xA6";
  } else if (e.Estado == TEstadoCob::Falhou) {
    esc = "Esc - Voltar";
  } else if (!porFora && !pix && (e.Estado == TEstadoCob::Enviando || e.Estado == TEstadoCob::Aguardando)) {
    const uint64_t passou = plat::GetTickCount64() - e.Inicio;
    // Counts 30 s from Inicio: 12 400 ms elapsed leaves 17 600, shown as "18 s" (rounded up), with
    // the bar at 0.587 of its width. This only applies while the out-of-band button is hidden and
    // the charge is not a Pix.
    const uint64_t faltaMs = passou >= 30000 ? 0 : 30000 - passou;
    resta = double(faltaMs) / 30000.0;
    esc = "Esc - Cancelar \xC2\xB7 " + std::to_string((faltaMs + 999) / 1000) + " s";
  } else {
    esc = "Esc - Cancelar";
  }
  Botao(c, g.Esc, esc, kCinzaFundo, kCinza);
  // The bar is drawn over the Esc button only while time remains.
  if (resta > 0) {
    const TRect b = g.Barra;
    PreencherRetangulo(c, {b.Left, b.Top, b.Left + int((b.Right - b.Left) * resta), b.Bottom}, CorRgb(kAzul));
  }
}

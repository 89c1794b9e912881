/*
 * Draws and drives the kitchen display panel: the tickets of the chosen sector in columns, with
 * sector tabs, a Sair button and touch targets for items and tickets. Each Paint takes the latest
 * ticket snapshot from FotoKds, applies the local overlays from recent taps through
 * TicketsMostrados, lays out every ticket to limit scrolling, then draws and rebuilds Alvos. The
 * mouse handlers use the Alvos from the last Paint: header targets act on press, the rest only on
 * a release that did not drag. Acionar writes states to the server, records an overlay keyed by
 * item id or "conta:" plus the account id, and wakes the loader thread.
 */
#include "restaurant/ukds.h"

#include "core/net/usessao.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "platform/clock.h"
#include "platform/keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr TCor kFundo = 0x111827, kCartao = 0x1F2937, kTexto = 0xF9FAFB, kCinza = 0x9CA3AF, kSombreado = 0x374151;
// kCabecalho is the height of the fixed header; kTopo is where tickets start, 16 pixels below it.
constexpr int kCabecalho = 72, kTopo = 88;

// Only ASCII a–z change, so UTF-8 bytes in sector names pass through unchanged.
std::string MaiusculasSimples(std::string s) {
  for (char &ch : s)
    if (ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}
} // namespace

// Three age bands for the ticket header: 20 minutes and more, 10 to 19, and under 10, each with
// its own color.
uint32_t CorEspera(int minutos) {
  return minutos >= 20 ? 0xEF4444 : minutos >= 10 ? 0xF59E0B : 0x22C55E;
}

// Opening always starts on Cozinha with no overlays and no scroll; the sector list is refreshed
// only outside demo mode and is kept as it was when listing fails.
void TPainelKds::Abrir(const std::string &nomeLoja) {
  loja = nomeLoja;
  Visivel = true;
  setor = "Cozinha";
  sobreposicao.clear();
  rolagem = 0;
  pressao = {};
  std::vector<std::string> lista;
  std::string erro;
  if (!SalaoDemo() && ListarSetores(lista, erro))
    setores = std::move(lista);
  // Turning KDS on bumps the load generation, so a load still running for an older sector is
  // thrown away.
  LigarKds(true, "Cozinha");
}

void TPainelKds::Fechar() {
  Visivel = false;
  pressao = {};
  LigarKds(false, "");
}

bool TPainelKds::KeyDown(int tecla) {
  if (!Visivel)
    return false;
  // While the panel is open every key is swallowed; only Escape acts.
  if (tecla == plat::VK_ESCAPE && AoSair)
    AoSair();
  return true;
}

bool TPainelKds::MouseWheel(int delta) {
  if (!Visivel)
    return false;
  // Each 120-unit wheel step scrolls 80 pixels, never below 0: delta -240 from 0 gives 160. Paint
  // applies the upper limit.
  rolagem = std::max(0, rolagem - delta / 120 * 80);
  return true;
}

void TPainelKds::MouseDown(int x, int y) {
  pressao = {};
  if (!Visivel)
    return;
  // The search starts from the target drawn last, so the topmost one under the pointer wins.
  for (auto it = Alvos.rbegin(); it != Alvos.rend(); ++it) {
    if (!Dentro(it->r, x, y))
      continue;
    // O cabeçalho não rola: "Sair" e as abas valem na descida.
    if (it->acao == 1 || it->acao == 2) {
      Acionar(*it);
      return;
    }
    pressao.alvo = *it;
    break;
  }
  // A press in the header never starts a drag; below it, the start point and scroll are kept for
  // MouseMove.
  if (y >= kCabecalho) {
    pressao.ativa = true;
    pressao.x = x;
    pressao.y = y;
    pressao.rolagem = rolagem;
  }
}

bool TPainelKds::MouseMove(int x, int y) {
  if (!Visivel || !pressao.ativa)
    return false;
  // Motion stays a tap until it passes kLimiarArrasto on either axis; after that it is a drag
  // until release.
  if (!pressao.rolando && std::max(std::abs(x - pressao.x), std::abs(y - pressao.y)) <= kLimiarArrasto)
    return false;
  pressao.rolando = true;
  // O conteúdo segue o dedo; o teto da rolagem a pintura aplica.
  rolagem = std::max(0, pressao.rolagem - (y - pressao.y));
  return true;
}

void TPainelKds::MouseUp(int x, int y) {
  // The final position is applied first, so a release past the threshold counts as a drag and
  // fires nothing.
  MouseMove(x, y);
  const TPressao p = std::move(pressao);
  pressao = {};
  if (Visivel && p.ativa && !p.rolando && p.alvo)
    Acionar(*p.alvo);
}

void TPainelKds::Acionar(const TAlvo &a) {
  std::string erro;
  switch (a.acao) {
  case 1:
    if (AoSair)
      AoSair();
    break;
  case 2:
    setor = a.id;
    sobreposicao.clear();
    rolagem = 0;
    LigarKds(true, setor);
    break;
  case 3: {
    // A tap moves novo to preparando and any other state to pronto.
    const std::string novo = a.estado == "novo" ? "preparando" : "pronto";
    // O resultado não aparece: a próxima foto mostra a verdade. O toque vale a partir do fim da gravação: uma
    // foto que começou durante ela ainda pode trazer o estado de antes.
    MarcarPreparo(a.id, novo, erro);
    // The overlay shows the new state at once and is stamped with the tick taken after the write
    // returns.
    sobreposicao[a.id] = {novo, plat::GetTickCount64()};
    break;
  }
  case 4:
    // Só os itens que o ticket mostrou: os de outros setores e os que chegaram depois ficam.
    MarcarItensProntos(a.ids, erro);
    sobreposicao["conta:" + a.id] = {"pronto", plat::GetTickCount64()};
    break;
  default:
    break;
  }
  // Every action wakes the loader, so a fresh snapshot follows soon.
  AcordarFioSalao();
}

TKdsTickets TPainelKds::TicketsMostrados(const TKdsTickets &foto, uint64_t inicioCarga) {
  // Um toque some só diante de uma foto cuja carga começou depois dele: a foto que já estava a caminho não o
  // tem, e o item voltaria à tela por um instante.
  for (auto it = sobreposicao.begin(); it != sobreposicao.end();)
    it = inicioCarga > it->second.tique ? sobreposicao.erase(it) : std::next(it);
  TKdsTickets r;
  for (const auto &t : foto) {
    const auto conta = sobreposicao.find("conta:" + t.conta_id);
    // A ticket marked ready as a whole stays hidden, including items added later, until its
    // overlay is dropped.
    if (conta != sobreposicao.end() && conta->second.estado == "pronto")
      continue;
    TKdsTicket m = t;
    m.itens.clear();
    for (const auto &i : t.itens) {
      TKdsItem x = i;
      if (const auto s = sobreposicao.find(i.id); s != sobreposicao.end())
        x.preparo = s->second.estado;
      // Items that are pronto after the overlays are hidden, and a ticket left with no items is
      // not shown.
      if (x.preparo != "pronto")
        m.itens.push_back(std::move(x));
    }
    if (!m.itens.empty())
      r.push_back(std::move(m));
  }
  return r;
}

void TPainelKds::Paint(TCanvas &c, int w, int h) {
  if (!Visivel)
    return;
  Alvos.clear();
  TKdsTickets foto;
  int idade = -1;
  std::string erro;
  uint64_t inicio = 0;
  // carregou stays false until a load succeeds for the current sector, so the panel shows
  // "carregando…" instead of the empty-queue text.
  const bool carregou = FotoKds(foto, idade, erro, &inicio);
  const TKdsTickets tickets = TicketsMostrados(foto, inicio);

  PreencherRetangulo(c, {0, 0, w, h}, CorRgb(kFundo));
  PreencherRetangulo(c, {0, 0, w, kCabecalho}, CorRgb(kCartao));
  EscreverTexto(c, {20, 8, 500, 28}, MaiusculasSimples(setor) + " · KDS", 12, TEstiloFonte::Semi, kCinza);
  EscreverTexto(c, {20, 28, 500, 64}, loja, 22, TEstiloFonte::Semi, kTexto);
  if (!setores.empty()) {
    int x = 520;
    // Cozinha is always the first tab, ahead of the server's list; the active tab is matched
    // through ChaveSetor.
    std::vector<std::string> abas = {"Cozinha"};
    abas.insert(abas.end(), setores.begin(), setores.end());
    for (const auto &a : abas) {
      DefinirFonte(c, 15, TEstiloFonte::Semi, CorRgb(kTexto));
      const int largura = LarguraTexto(c, a) + 36;
      const TRect r{x, 18, x + largura, 54};
      const bool ativa = ChaveSetor(a) == ChaveSetor(setor);
      DesenharCaixa(c, r, 10, 1, CorRgb(kAzul), CorRgb(ativa ? kAzul : kCartao));
      EscreverTexto(c, r, a, 15, TEstiloFonte::Semi, kTexto, TAlinha::Centro);
      Alvos.push_back({r, 2, a});
      x += largura + 8;
    }
  }
  int itens = 0;
  for (const auto &t : tickets)
    itens += static_cast<int>(t.itens.size());
  const int nt = static_cast<int>(tickets.size());
  const std::string contagem = std::to_string(itens) + (itens == 1 ? " item · " : " itens · ") + std::to_string(nt) +
                               (nt == 1 ? " ticket" : " tickets");
  const TRect sair{w - 100, 16, w - 20, 56};
  DesenharCaixa(c, sair, 10, 1, CorRgb(kCinza), CorRgb(kCartao));
  EscreverTexto(c, sair, "Sair", 15, TEstiloFonte::Semi, kTexto, TAlinha::Centro);
  Alvos.push_back({sair, 1});
  EscreverTexto(c, {w - 420, 10, w - 112, 34}, contagem, 15, TEstiloFonte::Semi, kTexto, TAlinha::Direita);
  // An error takes precedence over the age, so after a failed refresh the previous tickets stay on
  // screen with a warning.
  const std::string estado = !erro.empty() ? "sem conexão — mostrando o último"
                             : !carregou   ? "carregando…"
                                           : "atualizado há " + std::to_string(std::max(0, idade)) + "s";
  EscreverTexto(c, {w - 420, 36, w - 112, 58}, estado, 12, TEstiloFonte::Normal, kCinza, TAlinha::Direita);

  if (carregou && tickets.empty()) {
    EscreverTexto(c, {0, h / 2 - 40, w, h / 2}, "Nenhum pedido na fila", 26, TEstiloFonte::Semi, kTexto,
                  TAlinha::Centro);
    EscreverTexto(c, {0, h / 2 + 4, w, h / 2 + 34}, "O que o garçom lançar aparece aqui.", 16, TEstiloFonte::Normal,
                  kCinza, TAlinha::Centro);
    altura_conteudo = 0;
    return;
  }

  // Columns are 376-pixel slots after a 32-pixel margin, at least one: w 1280 gives 3 columns of
  // (1280 − 48 − 16) / 3 = 405 pixels.
  const int colunas = std::max(1, (w - 32) / 376);
  const int largura = (w - colunas * 16 - 16) / colunas;
  // O lugar de cada ticket primeiro: a rolagem se limita ao conteúdo de agora antes de desenhar, e um arrasto
  // além do fim não pinta um quadro vazio.
  struct TLugar {
    int x, y, altura;
  };
  std::vector<TLugar> lugares;
  lugares.reserve(tickets.size());
  std::vector<int> base(static_cast<size_t>(colunas), kTopo);
  for (const auto &t : tickets) {
    // Each ticket goes to the currently shortest column, the leftmost on ties.
    const size_t col = static_cast<size_t>(std::min_element(base.begin(), base.end()) - base.begin());
    int alturaItens = 0;
    for (const auto &i : t.itens)
      alturaItens += i.complementos.empty() ? 56 : 76;
    // The height is the 48-pixel header, 56 per item or 76 with complementos, plus 56 for the Tudo
    // pronto button: two plain items give 48 + 112 + 56 = 216.
    const int altura = 48 + alturaItens + 56;
    lugares.push_back({16 + static_cast<int>(col) * (largura + 16), base[col], altura});
    base[col] += altura + 16;
  }
  altura_conteudo = *std::max_element(base.begin(), base.end()) - kTopo;
  // Scroll is capped at the content height minus the visible area below kTopo, and never goes
  // below 0.
  rolagem = std::min(rolagem, std::max(0, altura_conteudo - (h - kTopo)));

  const plat::TDateTime agora = AgoraServidor();
  // The clip keeps tickets scrolled under the header from drawing over it.
  RecortarRetangulo(c, 0, kCabecalho, w, h);
  for (size_t k = 0; k < tickets.size(); ++k) {
    const TKdsTicket &t = tickets[k];
    const int x = lugares[k].x, altura = lugares[k].altura;
    int y = lugares[k].y - rolagem;
    const int topo = y;
    // Tickets wholly outside the visible band are skipped, though they were already counted in the
    // layout.
    if (topo >= h || topo + altura <= kCabecalho)
      continue;
    DesenharCaixa(c, {x, y, x + largura, y + altura}, 12, 0, SemCor, CorRgb(kCartao));
    // Whole minutes since creation (days × 1440), rounded down with a small epsilon against
    // floating error and never negative.
    const int minutos = std::max(0, static_cast<int>(std::floor((agora - t.criado_em) * 1440.0 + 1e-6)));
    DesenharCaixa(c, {x, y, x + largura, y + 48}, 12, 0, SemCor, CorRgb(CorEspera(minutos)));
    EscreverTexto(c, {x + 14, y, x + largura - 90, y + 48}, (t.tipo == "comanda" ? "Comanda " : "Mesa ") + t.referencia,
                  18, TEstiloFonte::Negrito, 0xFFFFFF);
    EscreverTexto(c, {x + largura - 100, y, x + largura - 14, y + 48}, std::to_string(minutos) + " min", 16,
                  TEstiloFonte::Semi, 0xFFFFFF, TAlinha::Direita);
    y += 48;
    std::vector<std::string> mostrados;
    for (const auto &i : t.itens) {
      const int a = i.complementos.empty() ? 56 : 76;
      const TRect linha{x, y, x + largura, y + a};
      if (i.preparo == "preparando")
        PreencherRetangulo(c, linha, CorRgb(kSombreado));
      EscreverTexto(c, {x + 14, y + 6, x + largura - 120, y + 30},
                    NumeroAteCasas(i.quantidade, 3, FormatoPonto) + "x " + i.nome, 17, TEstiloFonte::Semi, kTexto);
      int yy = y + 30;
      if (!i.complementos.empty()) {
        EscreverTexto(c, {x + 14, yy, x + largura - 14, yy + 20}, i.complementos, 14, TEstiloFonte::Normal, 0xFCD34D);
        yy += 20;
      }
      if (!i.nome_garcom.empty())
        EscreverTexto(c, {x + 14, yy, x + largura - 120, yy + 20}, i.nome_garcom, 12, TEstiloFonte::Normal, kCinza);
      const TRect selo{x + largura - 112, y + 10, x + largura - 14, y + 34};
      DesenharCaixa(c, selo, 8, 0, SemCor, CorRgb(i.preparo == "preparando" ? 0xF59E0B : kAzul));
      EscreverTexto(c, selo, i.preparo == "preparando" ? "PREPARANDO" : "NOVO", 11, TEstiloFonte::Semi, 0xFFFFFF,
                    TAlinha::Centro);
      // Item targets are cut at the header line, so a partly hidden row cannot be hit through the
      // header; the current state goes with them for Acionar.
      Alvos.push_back({{linha.Left, std::max(linha.Top, kCabecalho), linha.Right, linha.Bottom}, 3, i.id, i.preparo});
      mostrados.push_back(i.id);
      y += a;
    }
    const TRect pronto{x + 14, y + 8, x + largura - 14, y + 48};
    DesenharCaixa(c, pronto, 10, 0, SemCor, CorRgb(0x22C55E));
    EscreverTexto(c, pronto, "Tudo pronto", 16, TEstiloFonte::Semi, 0xFFFFFF, TAlinha::Centro);
    // The ticket target carries the ids of the items drawn, so MarcarItensProntos affects only
    // those.
    Alvos.push_back(
        {{pronto.Left, std::max(pronto.Top, kCabecalho), pronto.Right, pronto.Bottom}, 4, t.conta_id, "", mostrados});
  }
  SoltarRecorte(c);
}

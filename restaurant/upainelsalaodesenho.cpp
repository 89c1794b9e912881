// A pintura do salão: o cabeçalho com as abas, as mesas ou as comandas, o painel da conta sob o véu e o diálogo do
// rodízio. Cada retângulo pintado que aceita clique fica em Alvos, que o mouse percorre.
#include "core/net/usessao.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "restaurant/upainelsalao.h"

#include <algorithm>

namespace {
constexpr TCor kFundo = 0xF3F5F8, kEscuro = 0x1F2937, kCinza = 0x6B7280, kTexto = 0x222222, kLivre = 0xE5EAF0,
               kVermelho = 0xC0392B, kAmarelo = 0xFFF4CC, kVerde = 0x1E8E5A;
// Height of the dark header. Cards scrolled above it are skipped, and their click areas are cut at
// it.
constexpr int kCabecalho = 88;
// Table cards are 150 by 112 px with a 14 px gap. Comanda cards reuse the height and gap with a
// 190 px width.
constexpr int kCartaoL = 150, kCartaoA = 112, kVao = 14;

// Filled buttons get a blue background and white text; outlined ones get a white background with
// blue border and text.
void Botao(TCanvas &c, const TRect &r, std::string_view s, bool cheio, int tamanho = 14) {
  DesenharCaixa(c, r, 8, cheio ? 0 : 1, CorRgb(kAzul), CorRgb(cheio ? kAzul : kBranco));
  EscreverTexto(c, r, s, tamanho, TEstiloFonte::Semi, cheio ? kBranco : kAzul, TAlinha::Centro);
}

// The active field gets a 2 px blue border and the cursor; an empty field shows its hint in grey
// at 14 px.
void Campo(TCanvas &c, const TRect &r, const std::string &valor, const std::string &vazio, bool ativo) {
  DesenharCaixa(c, r, 8, ativo ? 2 : 1, CorRgb(ativo ? kAzul : 0xCBD5E1), CorRgb(kBranco));
  const TRect dentro{r.Left + 10, r.Top, r.Right - 10, r.Bottom};
  if (valor.empty())
    EscreverTexto(c, dentro, vazio, 14, TEstiloFonte::Normal, kCinza);
  else
    EscreverTexto(c, dentro, valor, 15, TEstiloFonte::Normal, kTexto);
  if (ativo && CursorVisivel()) {
    // The font is set before LarguraTexto, so the cursor sits after the value as written at 15 px.
    DefinirFonte(c, 15, TEstiloFonte::Normal, CorRgb(kTexto));
    DesenharCursor(c, dentro.Left + (valor.empty() ? 0 : LarguraTexto(c, valor)) + 1, r, CorRgb(kTexto), 20);
  }
}

std::string NomeTipo(const std::string &tipo) {
  return tipo == "comanda" ? "Comanda" : "Mesa";
}
} // namespace

void TPainelSalao::Paint(TCanvas &c, int w, int h) {
  if (!Visivel)
    return;
  // Alvos is rebuilt on every paint in drawing order. MouseDown scans it backwards, so whatever is
  // pushed later wins the click.
  Alvos.clear();
  PintarSalao(c, w, h);
  // The account panel is not drawn while payment is pending. The veil over the floor is its own
  // target (10), so clicking beside the panel leaves the account.
  if (conta_aberta && !aguardando_pagamento) {
    const int x0 = w - LarguraPainel(w);
    PreencherTranslucido(c, {0, 0, x0, h}, CorRgb(0x000000), 77);
    Alvos.push_back({{0, 0, x0, h}, 10});
    PintarConta(c, w, h);
  }
  // The rodízio dialog is painted last, so its targets sit above everything.
  if (rodizio_aberto)
    PintarRodizio(c, w, h);
}

void TPainelSalao::PintarSalao(TCanvas &c, int w, int h) {
  PreencherRetangulo(c, {0, 0, w, h}, CorRgb(kFundo));
  PreencherRetangulo(c, {0, 0, w, kCabecalho}, CorRgb(kEscuro));
  DesenharCaixa(c, {20, 20, 68, 68}, 10, 0, SemCor, CorRgb(kAzul));
  EscreverTexto(c, {20, 20, 68, 68}, "☰", 24, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
  EscreverTexto(c, {84, 14, w / 2 - 170, 48}, "Salão", 24, TEstiloFonte::Semi, kBranco);
  EscreverTexto(c, {84, 48, w / 2 - 170, 74}, loja + " · Caixa " + caixa, 13, TEstiloFonte::Normal, 0xCBD5E1);
  const char *abas[] = {"Mesas", "Comandas"};
  for (int i = 0; i < 2; ++i) {
    // Two 144 px tabs, 148 px apart, are centred on the screen: with w 1024 the first spans
    // 366..510 and the second 514..658.
    const int x = w / 2 - 148 / 2 - 144 / 2 + i * 148;
    const TRect r{x, 24, x + 144, 64};
    DesenharCaixa(c, r, 10, 1, CorRgb(kAzul), CorRgb(i == aba ? kAzul : kEscuro));
    EscreverTexto(c, r, abas[i], 16, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    Alvos.push_back({r, 1, "", i});
  }
  int direita = w - 20;
  if (!salao_inicial) {
    const TRect voltar{w - 220, 24, w - 20, 64};
    Botao(c, voltar, "Voltar ao PDV (Esc)", true);
    Alvos.push_back({voltar, 2});
    // The update-age text then ends 12 px left of the back button.
    direita = voltar.Left - 12;
  }
  const int idade = IdadeContas();
  // A negative age means no snapshot has arrived yet.
  EscreverTexto(c, {w / 2 + 170, 24, direita, 64},
                idade < 0 ? "carregando…" : "atualizado há " + std::to_string(idade) + " s", 13, TEstiloFonte::Normal,
                0xCBD5E1, TAlinha::Direita);

  // The error and message banners stack under the header, each pushing the content down 32 px.
  int y = kCabecalho;
  const std::string erro = ErroContas();
  if (!erro.empty()) {
    PreencherRetangulo(c, {0, y, w, y + 32}, CorRgb(kVermelho));
    EscreverTexto(c, {20, y, w - 20, y + 32}, "Sem conexão: " + erro + " (mostrando o que já estava na tela)", 13,
                  TEstiloFonte::Semi, kBranco);
    y += 32;
  }
  if (!mensagem.empty()) {
    PreencherRetangulo(c, {0, y, w, y + 32}, CorRgb(kAmarelo));
    EscreverTexto(c, {20, y, w - 20, y + 32}, mensagem, 13, TEstiloFonte::Semi, kTexto);
    y += 32;
  }
  y += 16;

  TContasSalao foto;
  FotoContas(foto);
  const plat::TDateTime agora = AgoraServidor();
  const int topo = y;
  if (aba == 0) {
    const int n = ConfigSalao().qtd_mesas;
    if (n <= 0) {
      EscreverTexto(c, {20, y, w - 20, y + 40},
                    "Nenhuma mesa configurada. O dono define a quantidade em Salão/Comanda, no site.", 15,
                    TEstiloFonte::Normal, kCinza, TAlinha::Centro);
      altura_conteudo = 0;
      return;
    }
    // Columns fit the width less 34 px: w 1024 gives 990 / 164 = 6 columns and a 970 px grid
    // starting at x 27. Twenty tables then make 4 rows and altura_conteudo 504.
    const int colunas = std::max(1, (w - 34) / (kCartaoL + kVao));
    const int largura = colunas * kCartaoL + (colunas - 1) * kVao;
    const int x0 = std::max(0, (w - largura) / 2);
    const int linhas = (n + colunas - 1) / colunas;
    altura_conteudo = linhas * (kCartaoA + kVao);
    // Só as linhas que aparecem: 999 mesas custam o que cabe na tela.
    const int primeira = std::max(0, (rolagem - (kCartaoA + kVao)) / (kCartaoA + kVao));
    // With rolagem 300, primeira is (300 − 126) / 126 = 1. Rows still under the header are skipped
    // below, and the first row past the bottom ends the loop.
    for (int linha = primeira; linha < linhas; ++linha) {
      const int cy = topo + linha * (kCartaoA + kVao) - rolagem;
      if (cy >= h)
        break;
      if (cy + kCartaoA <= kCabecalho)
        continue;
      for (int col = 0; col < colunas; ++col) {
        const int mesa = linha * colunas + col + 1;
        if (mesa > n)
          break;
        const int cx = x0 + col * (kCartaoL + kVao);
        const TRect r{cx, cy, cx + kCartaoL, cy + kCartaoA};
        const std::string ref = std::to_string(mesa);
        // Each card searches the snapshot for an open account with its table number; the first
        // match is drawn.
        const TContaSalao *aberta = nullptr;
        for (const auto &ct : foto)
          if (ct.tipo == "mesa" && ct.referencia == ref) {
            aberta = &ct;
            break;
          }
        if (aberta) {
          DesenharCaixa(c, r, 12, 0, SemCor, CorRgb(kEscuro));
          EscreverTexto(c, {cx + 12, cy + 8, cx + kCartaoL - 12, cy + 32}, "Mesa " + ref, 16, TEstiloFonte::Semi,
                        kBranco);
          const std::string total = FormatarReais(aberta->total);
          // Totals longer than 11 characters drop from 19 to 15 px.
          EscreverTexto(c, {cx + 12, cy + 34, cx + kCartaoL - 12, cy + 62}, total, total.size() > 9 + 2 ? 15 : 19,
                        TEstiloFonte::Negrito, kBranco);
          EscreverTexto(c, {cx + 12, cy + 64, cx + kCartaoL - 12, cy + 84},
                        std::to_string(aberta->qtd_pessoas) + " pessoa(s) · " + aberta->nome_garcom, 12,
                        TEstiloFonte::Normal, 0xCBD5E1);
          EscreverTexto(c, {cx + 12, cy + 84, cx + kCartaoL - 12, cy + 104}, TempoDesde(aberta->aberta_em, agora), 12,
                        TEstiloFonte::Normal, 0xCBD5E1);
        } else {
          DesenharCaixa(c, r, 12, 0, SemCor, CorRgb(kLivre));
          EscreverTexto(c, {cx + 12, cy + 8, cx + kCartaoL - 12, cy + 32}, "Mesa " + ref, 16, TEstiloFonte::Semi,
                        kTexto);
          EscreverTexto(c, {cx + 12, cy + 40, cx + kCartaoL - 12, cy + 70}, "livre", 15, TEstiloFonte::Normal, kCinza);
        }
        // The click area is cut at the header. A card scrolled under it would otherwise win over
        // the tabs and back button, which are pushed earlier.
        Alvos.push_back({{r.Left, std::max(r.Top, kCabecalho), r.Right, r.Bottom}, 3, ref});
      }
    }
    return;
  }

  // Comandas.
  const TRect campo{20, y, std::min(w - 160, 620), y + 44};
  Campo(c, campo, numero_comanda, "Número da comanda / ficha (ou bipe o código)", campo_ativo == 2);
  Alvos.push_back({campo, 5});
  const TRect abrir{campo.Right + 12, y, campo.Right + 132, y + 44};
  Botao(c, abrir, "Abrir", true);
  Alvos.push_back({abrir, 6});
  y += 60;
  std::vector<const TContaSalao *> comandas;
  for (const auto &ct : foto)
    if (ct.tipo == "comanda")
      comandas.push_back(&ct);
  if (comandas.empty()) {
    EscreverTexto(c, {20, y, w - 20, y + 40}, "Nenhuma comanda aberta. Digite o número e toque em Abrir.", 15,
                  TEstiloFonte::Normal, kCinza, TAlinha::Centro);
    altura_conteudo = 0;
    return;
  }
  // Comanda cards flow left to right in 190 px columns. altura_conteudo counts every comanda,
  // drawn or not.
  const int colunas = std::max(1, (w - 34) / (190 + kVao));
  altura_conteudo = static_cast<int>((comandas.size() + colunas - 1) / colunas) * (kCartaoA + kVao);
  for (size_t i = 0; i < comandas.size(); ++i) {
    const int cx = 20 + static_cast<int>(i % colunas) * (190 + kVao);
    const int cy = y + static_cast<int>(i / colunas) * (kCartaoA + kVao) - rolagem;
    // Cards hidden under the header or below the screen are neither drawn nor clickable.
    if (cy + kCartaoA <= kCabecalho || cy >= h)
      continue;
    const TRect r{cx, cy, cx + 190, cy + kCartaoA};
    DesenharCaixa(c, r, 12, 0, SemCor, CorRgb(kEscuro));
    EscreverTexto(c, {cx + 12, cy + 8, cx + 120, cy + 34}, "Ficha " + comandas[i]->referencia, 16, TEstiloFonte::Semi,
                  kBranco);
    const TRect selo{cx + 122, cy + 10, cx + 180, cy + 32};
    DesenharCaixa(c, selo, 10, 0, SemCor, CorRgb(kAzul));
    EscreverTexto(c, selo, TempoDesde(comandas[i]->aberta_em, agora), 11, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    EscreverTexto(c, {cx + 12, cy + 48, cx + 178, cy + 80}, FormatarReais(comandas[i]->total), 19,
                  TEstiloFonte::Negrito, kBranco);
    // Comanda cards pass the account id, not the number.
    Alvos.push_back({{r.Left, std::max(r.Top, kCabecalho), r.Right, r.Bottom}, 4, comandas[i]->id});
  }
}

void TPainelSalao::PintarConta(TCanvas &c, int w, int h) {
  const int x0 = w - LarguraPainel(w), l = x0 + 20, r = w - 20;
  PreencherRetangulo(c, {x0, 0, w, h}, CorRgb(kBranco));
  // A whole-panel 99 target is pushed before the panel's controls. Clicks on empty panel space are
  // swallowed, instead of reaching floor cards under the panel.
  Alvos.push_back({{x0, 0, w, h}, 99});
  std::string sub = std::to_string(conta.qtd_pessoas) + " pessoa(s)";
  if (!conta.nome_garcom.empty())
    sub += " · " + conta.nome_garcom;
  // The header helper returns the y where content continues.
  int y = DesenharCabecalhoPainel(c, x0, w - x0, NomeTipo(conta.tipo) + " " + conta.referencia, sub) + 10;

  const char *abas[] = {"Transferir", "Juntar", "Rachar"};
  // The three submode buttons share the width, each a third less an 8 px gap.
  const int terco = (r - l) / 3;
  for (int i = 0; i < 3; ++i) {
    const TRect ab{l + i * terco, y, l + (i + 1) * terco - 8, y + 34};
    Botao(c, ab, abas[i], submodo == i + 1, 13);
    Alvos.push_back({ab, 11, "", i + 1});
  }
  y += 44;
  // Kept for the merge dropdown, which is drawn after the item list so its rows sit above the item
  // targets.
  TRect caixaJuntar{};
  if (submodo == 1) {
    const TRect mesa{l, y, l + 90, y + 36}, comanda{l + 96, y, l + 206, y + 36};
    Botao(c, mesa, "Mesa", destino_tipo == "mesa", 13);
    Botao(c, comanda, "Comanda", destino_tipo == "comanda", 13);
    Alvos.push_back({mesa, 12, "mesa"});
    Alvos.push_back({comanda, 12, "comanda"});
    const TRect num{l + 212, y, r - 70, y + 36}, ir{r - 62, y, r, y + 36};
    Campo(c, num, destino_numero, "Nº destino", campo_ativo == 3);
    Botao(c, ir, "Ir", true);
    Alvos.push_back({num, 13});
    Alvos.push_back({ir, 14});
    y += 46;
  } else if (submodo == 2) {
    caixaJuntar = {l, y, r - 170, y + 36};
    std::string escolhida = "Trazer os itens de…";
    // The chosen source shows type, number and total; an out-of-range juntar_sel keeps the hint
    // text.
    if (juntar_sel >= 0 && juntar_sel < static_cast<int>(outras_contas.size())) {
      const auto &o = outras_contas[static_cast<size_t>(juntar_sel)];
      escolhida = NomeTipo(o.tipo) + " " + o.referencia + " · " + FormatarReais(o.total);
    }
    Campo(c, caixaJuntar, escolhida, "", false);
    Alvos.push_back({caixaJuntar, 15});
    const TRect juntar{r - 162, y, r, y + 36};
    Botao(c, juntar, "Juntar nesta conta", true, 13);
    Alvos.push_back({juntar, 17});
    y += 46;
  } else if (submodo == 3) {
    EscreverTexto(c, {l, y, l + 80, y + 36}, "Pessoas", 14, TEstiloFonte::Semi, kTexto);
    const TRect num{l + 84, y, l + 150, y + 36}, ok{l + 158, y, l + 210, y + 36};
    Campo(c, num, pessoas_texto, "1", campo_ativo == 4);
    Botao(c, ok, "OK", true);
    Alvos.push_back({num, 18});
    Alvos.push_back({ok, 19});
    int n = 1;
    // The share divides subtotal plus service fee by at least 1, so empty or unparsable text never
    // divides by zero. Subtotal 100, fee 10 and "3" give 110 / 3 before ArredondarCentavos.
    try {
      n = std::max(1, pessoas_texto.empty() ? 1 : std::stoi(pessoas_texto));
    } catch (...) {
      n = 1;
    }
    EscreverTexto(c, {l + 220, y, r, y + 36},
                  "Por pessoa: " + FormatarReais(ArredondarCentavos((Subtotal() + Taxa()) / n)), 14, TEstiloFonte::Semi,
                  kTexto, TAlinha::Direita);
    y += 46;
  }

  const TRect entrada{l, y, r, y + 40};
  Campo(c, entrada, texto_item, "Adicionar item (nome ou código; 3*nome = 3 unidades)", campo_ativo == 1);
  Alvos.push_back({entrada, 20});
  y += 46;
  const auto &lista = Catalogo.Itens();
  // Suggestion rows hold catalog positions, and out-of-range ones are skipped. The selected row is
  // tinted, and clicking a row launches it.
  for (size_t i = 0; i < sugestoes.size(); ++i) {
    if (sugestoes[i] < 0 || sugestoes[i] >= static_cast<int>(lista.size()))
      continue;
    const TProduto &p = lista[static_cast<size_t>(sugestoes[i])];
    const TRect s{l, y, r, y + 32};
    PreencherRetangulo(c, s, CorRgb(static_cast<int>(i) == sugestao_sel ? 0xDCEFFB : 0xF8FAFC));
    EscreverTexto(c, {l + 10, y, r - 110, y + 32}, p.nome, 14, TEstiloFonte::Normal, kTexto);
    EscreverTexto(c, {r - 110, y, r - 10, y + 32}, FormatarReais(p.preco), 14, TEstiloFonte::Semi, kTexto,
                  TAlinha::Direita);
    Alvos.push_back({s, 21, "", static_cast<int>(i)});
    y += 34;
  }

  // The list ends 200 px above the bottom, leaving room for the totals and the bottom buttons.
  const int baseItens = h - 200;
  if (itens.empty()) {
    EscreverTexto(c, {l, y + 10, r, y + 40}, "Nenhum item lançado ainda.", 14, TEstiloFonte::Normal, kCinza,
                  TAlinha::Centro);
  } else {
    RecortarRetangulo(c, x0, y, w, baseItens);
    // maxRol is how far the 48 px rows can scroll: 10 lines with y 250 and h 800 give 480 − 350 =
    // 130. This clamp is the only upper bound on the wheel's scrolling.
    const int maxRol = std::max(0, static_cast<int>(itens.size()) * 48 - (baseItens - y));
    rolagem_conta = std::min(rolagem_conta, maxRol);
    for (size_t i = 0; i < itens.size(); ++i) {
      const int iy = y + static_cast<int>(i) * 48 - rolagem_conta;
      // Rows entirely outside the list area are skipped.
      if (iy + 48 <= y || iy >= baseItens)
        continue;
      const TItemConta &it = itens[i];
      const TRect linha{l, iy, r, iy + 44};
      if (static_cast<int>(i) == item_sel)
        DesenharCaixa(c, linha, 8, 2, CorRgb(kAzul), CorRgb(0xDCEFFB));
      EscreverTexto(c, {l + 10, iy + 2, r - 110, iy + 22}, it.nome, 14, TEstiloFonte::Semi, kTexto);
      std::string detalhe = NumeroAteCasas(it.quantidade, 3, FormatoPonto) + " x " + FormatarReais(it.preco);
      // The preparation state is shown once it has moved past "novo".
      if (!it.preparo.empty() && it.preparo != "novo")
        detalhe += " · " + it.preparo;
      EscreverTexto(c, {l + 10, iy + 22, r - 110, iy + 42}, detalhe, 12, TEstiloFonte::Normal, kCinza);
      EscreverTexto(c, {r - 110, iy, r - 10, iy + 44}, FormatarReais(ArredondarCentavos(it.preco * it.quantidade)), 14,
                    TEstiloFonte::Semi, kTexto, TAlinha::Direita);
      // The row's target is cut to the visible list, so a half-hidden row cannot catch clicks
      // above or below the list.
      Alvos.push_back({{linha.Left, std::max(linha.Top, y), linha.Right, std::min(linha.Bottom, baseItens)},
                       22,
                       "",
                       static_cast<int>(i)});
    }
    // The clip is released before the dropdown and totals, which lie outside the list area.
    SoltarRecorte(c);
  }
  if (lista_juntar_aberta) {
    int ly = caixaJuntar.Bottom + 2;
    // The dropdown is at least one row tall, so the empty message fits; each row picks that
    // account as the merge source.
    const TRect fundo{caixaJuntar.Left, ly, caixaJuntar.Right,
                      ly + std::max(1, static_cast<int>(outras_contas.size())) * 34};
    DesenharCaixa(c, fundo, 6, 1, CorRgb(0xCBD5E1), CorRgb(kBranco));
    if (outras_contas.empty())
      EscreverTexto(c, {fundo.Left + 10, ly, fundo.Right, ly + 34}, "Nenhuma outra conta aberta.", 13,
                    TEstiloFonte::Normal, kCinza);
    for (size_t i = 0; i < outras_contas.size(); ++i) {
      const auto &o = outras_contas[i];
      const TRect row{fundo.Left, ly, fundo.Right, ly + 34};
      EscreverTexto(c, {row.Left + 10, row.Top, row.Right - 10, row.Bottom},
                    NomeTipo(o.tipo) + " " + o.referencia + " · " + FormatarReais(o.total), 13, TEstiloFonte::Normal,
                    kTexto);
      Alvos.push_back({row, 16, "", static_cast<int>(i)});
      ly += 34;
    }
  }

  // Totais, mensagem e botões.
  int ty = baseItens + 6;
  const TConfigSalao cfg = ConfigSalao();
  EscreverTexto(c, {l, ty, r, ty + 22}, "Subtotal  " + FormatarReais(Subtotal()), 14, TEstiloFonte::Normal, kTexto,
                TAlinha::Direita);
  ty += 22;
  // The fee line appears only when enabled in the config, but Taxa() is added to the total either
  // way.
  if (cfg.taxa_servico_ativa) {
    EscreverTexto(c, {l, ty, r, ty + 22},
                  "Taxa de serviço " + NumeroAteCasas(cfg.taxa_servico_pct, 2, FormatoPonto) + "%  " +
                      FormatarReais(Taxa()),
                  14, TEstiloFonte::Normal, kTexto, TAlinha::Direita);
    ty += 22;
  }
  EscreverTexto(c, {l, ty, r, ty + 28}, "Total " + FormatarReais(ArredondarCentavos(Subtotal() + Taxa())), 18,
                TEstiloFonte::Negrito, kTexto, TAlinha::Direita);
  ty += 30;
  if (!mensagem_conta.empty())
    EscreverTexto(c, {l, ty, r, ty + 22}, mensagem_conta, 13, TEstiloFonte::Semi, kVermelho);
  const int by = h - 64;
  // While choosing how to close, the three close buttons replace Conferência and Fechar conta.
  if (escolha_fechar) {
    EscreverTexto(c, {l, by - 26, r, by - 4}, "Como fechar a conta?", 14, TEstiloFonte::Semi, kTexto);
    const TRect com{l, by, l + terco - 8, by + 48}, sem{l + terco, by, l + 2 * terco - 8, by + 48},
        voltar{l + 2 * terco, by, r, by + 48};
    Botao(c, com, "Com NFC-e (F1)", true, 13);
    Botao(c, sem, "Sem nota (F2)", true, 13);
    Botao(c, voltar, "Voltar", false, 13);
    Alvos.push_back({com, 25});
    Alvos.push_back({sem, 26});
    Alvos.push_back({voltar, 27});
  } else {
    const int meio = (l + r) / 2;
    const TRect conf{l, by, meio - 6, by + 48}, fechar{meio + 6, by, r, by + 48};
    Botao(c, conf, "Conferência", false);
    DesenharCaixa(c, fechar, 8, 0, SemCor, CorRgb(kVerde));
    EscreverTexto(c, fechar, "Fechar conta", 15, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    Alvos.push_back({conf, 23});
    Alvos.push_back({fechar, 24});
  }
}

void TPainelSalao::PintarRodizio(TCanvas &c, int w, int h) {
  PreencherTranslucido(c, {0, 0, w, h}, CorRgb(0x000000), 77);
  // A 520 × 380 dialog centred on the screen, its top never above 0.
  const int dw = 520, dh = 380, x = (w - dw) / 2, y = std::max(0, (h - dh) / 2);
  DesenharCaixa(c, {x, y, x + dw, y + dh}, 14, 0, SemCor, CorRgb(kBranco));
  // This full-screen 99 target is pushed before the dialog's buttons, so the buttons win and every
  // other click, floor included, is swallowed.
  Alvos.push_back({{0, 0, w, h}, 99});
  EscreverTexto(c, {x + 24, y + 18, x + dw - 24, y + 48}, "Rodízio — Mesa " + rodizio_ref, 20, TEstiloFonte::Semi,
                kTexto);
  EscreverTexto(c, {x + 24, y + 50, x + dw - 24, y + 74}, "Quantas pessoas no rodízio? (sem rodízio = à la carte)", 13,
                TEstiloFonte::Normal, kCinza);
  // Each row carries its minus code, and plus is the next code: Adultos 30/31, Crianças 32/33.
  struct TLinha {
    const char *nome;
    int valor;
    const TProdRodizio *p;
    int menos;
  } linhas[] = {{"Adultos", adultos, &prod_adulto, 30}, {"Crianças", criancas, &prod_infantil, 32}};
  int ly = y + 90;
  for (const auto &ln : linhas) {
    EscreverTexto(c, {x + 24, ly, x + 200, ly + 24}, ln.nome, 16, TEstiloFonte::Semi, kTexto);
    // A price the lookup did not find shows as not configured.
    EscreverTexto(c, {x + 24, ly + 24, x + 280, ly + 44},
                  ln.p->achado ? FormatarReais(ln.p->preco) + " por pessoa" : "preço não configurado", 12,
                  TEstiloFonte::Normal, kCinza);
    const TRect menos{x + dw - 170, ly + 4, x + dw - 126, ly + 44}, mais{x + dw - 68, ly + 4, x + dw - 24, ly + 44};
    Botao(c, menos, "−", false, 20);
    EscreverTexto(c, {menos.Right, ly + 4, mais.Left, ly + 44}, std::to_string(ln.valor), 18, TEstiloFonte::Negrito,
                  kTexto, TAlinha::Centro);
    Botao(c, mais, "+", false, 20);
    Alvos.push_back({menos, ln.menos});
    Alvos.push_back({mais, ln.menos + 1});
    ly += 60;
  }
  // The preview is adults times the adult price plus children times the child price: 2 × 80.00 + 1
  // × 40.00 gives 200.00.
  const double valor = ArredondarCentavos(adultos * prod_adulto.preco + criancas * prod_infantil.preco);
  EscreverTexto(c, {x + 24, ly, x + dw - 24, ly + 28}, "Rodízio", 15, TEstiloFonte::Semi, kTexto);
  EscreverTexto(c, {x + 24, ly, x + dw - 24, ly + 28}, FormatarReais(valor), 15, TEstiloFonte::Negrito, kTexto,
                TAlinha::Direita);
  ly += 44;
  const TRect abrir{x + 24, ly, x + dw - 24, ly + 44};
  Botao(c, abrir, "Abrir mesa com rodízio (Enter)", true, 15);
  Alvos.push_back({abrir, 34});
  ly += 52;
  const TRect alacarte{x + 24, ly, x + dw / 2 - 6, ly + 40}, cancelar{x + dw / 2 + 6, ly, x + dw - 24, ly + 40};
  Botao(c, alacarte, "À la carte", false);
  Botao(c, cancelar, "Cancelar (Esc)", false);
  Alvos.push_back({alacarte, 35});
  Alvos.push_back({cancelar, 36});
}

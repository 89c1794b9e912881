/*
 * Drives the floor panel: opening a table or comanda account from the current snapshot, or
 * creating it on the server, and, inside an open account, launching, cancelling, transferring,
 * merging, splitting and closing. Most operations call a usalao function first and change local
 * state (conta, itens, item_sel, submodo, campo_ativo) only after it succeeds; otherwise the error
 * goes to mensagem or mensagem_conta. Input is routed by state: aguardando_pagamento swallows it
 * until ResultadoPagamento, the rodízio dialog comes before everything else, and campo_ativo picks
 * the text field. Clicks only act on the targets that the last Paint stored in Alvos.
 */
#include "restaurant/upainelsalao.h"

#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "platform/keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Clamps an index into 0..n-1 and gives 0 for an empty list (n <= 0), so item_sel and sugestao_sel
// stay usable after lines are removed or reloaded; e.g. Limitar(5, 3) is 2 and Limitar(-1, 3) is
// 0.
int Limitar(int v, int n) {
  return n <= 0 ? 0 : std::clamp(v, 0, n - 1);
}

// Accepts exactly one ASCII digit, so the persons field only ever holds digits.
bool Digito(const std::string &c) {
  return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

// "-", dígito ou letra ASCII: o que um número de mesa, comanda ou ficha leva.
bool CaractereDeNumero(const std::string &c) {
  // The cast to unsigned char keeps std::isalnum defined for bytes above 127; multi-byte UTF-8
  // characters already fail the size check.
  return c.size() == 1 && (c[0] == '-' || std::isalnum(static_cast<unsigned char>(c[0])));
}

} // namespace

std::string TempoDesde(plat::TDateTime desde, plat::TDateTime agora) {
  // The difference is in days, so times 1440 it is minutes. The 1e-6 stops a value a hair under a
  // whole minute from flooring one short. Max with 0 turns a future start into 0. E.g. 0.05 days
  // is 72 minutes, giving "1h12".
  const long minutos = std::max(0L, static_cast<long>(std::floor((agora - desde) * 1440.0 + 1e-6)));
  if (minutos < 60)
    return std::to_string(minutos) + "min";
  // Minutes under 10 get a leading zero: 65 minutes gives "1h05".
  const long m = minutos % 60;
  return std::to_string(minutos / 60) + "h" + (m < 10 ? "0" : "") + std::to_string(m);
}

bool LerQuantidadeItem(const std::string &texto, int &quantidade, std::string &termo) {
  const std::string t = Aparar(texto);
  // Only the first '*' splits the text: in "2*a*b" the quantity is 2 and the term is "a*b".
  const size_t asterisco = t.find('*');
  if (asterisco == std::string::npos)
    return false;
  // The part before '*' is trimmed, so " 3 * coca" still reads as 3.
  const std::string_view numero = Aparado(std::string_view(t).substr(0, asterisco));
  // Só o N de 1 a 999 é quantidade: um número maior (ou que não cabe) é o próprio texto procurado.
  if (numero.empty() || numero.size() > 3)
    return false;
  int n = 0;
  const auto [fim, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), n);
  // from_chars must consume the whole part, so "3x*coca" is refused. A sign or a zero is refused
  // too: "0*coca" returns false, and the whole text stays the search term.
  if (ec != std::errc() || fim != numero.data() + numero.size() || n <= 0 || n > 999)
    return false;
  quantidade = n;
  // The term can come back empty, as with "3*".
  termo = Aparar(t.substr(asterisco + 1));
  return true;
}

void TPainelSalao::Abrir(bool salaoInicial, const std::string &nomeLoja, const std::string &numeroCaixa) {
  Visivel = true;
  aguardando_pagamento = false;
  salao_inicial = salaoInicial;
  loja = nomeLoja;
  caixa = numeroCaixa;
  aba = 0;
  rolagem = 0;
  mensagem.clear();
  conta_aberta = false;
  rodizio_aberto = false;
  escolha_fechar = false;
  submodo = 0;
  campo_ativo = 0;
  lista_juntar_aberta = false;
  // The config is loaded only the first time. A load error is dropped here, and the panel opens
  // either way.
  if (!ConfigSalao().config_carregada) {
    std::string erro;
    CarregarConfigSalao(erro);
  }
  LigarSalao(true);
  AcordarFioSalao();
}

void TPainelSalao::DesligarSalao() {
  Visivel = false;
  conta_aberta = false;
  rodizio_aberto = false;
  LigarSalao(false);
}

// qual 1 opens table 3; any other value opens table 1.
void TPainelSalao::AbrirContaExemplo(int qual) {
  AbrirMesa(qual == 1 ? "3" : "1");
}

void TPainelSalao::ResultadoPagamento(bool pago) {
  aguardando_pagamento = false;
  escolha_fechar = false;
  // A paid account leaves the screen. A cancelled payment keeps it open and rereads its items from
  // the server.
  if (pago) {
    conta_aberta = false;
    campo_ativo = 0;
    submodo = 0;
    mensagem_conta.clear();
    AcordarFioSalao();
    return;
  }
  mensagem_conta = "Pagamento cancelado. A conta continua aberta.";
  std::string erro;
  if (!CarregarItensConta(conta.id, itens, erro))
    mensagem_conta = erro;
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
}

// ---- abrir ----

void TPainelSalao::AbrirMesa(const std::string &n) {
  mensagem.clear();
  TContasSalao foto;
  FotoContas(foto);
  // An account already open for this table in the snapshot is shown rather than opened again. With
  // no match, the rodízio dialog comes first when rodízio is enabled.
  for (const auto &c : foto)
    if (c.tipo == "mesa" && c.referencia == n) {
      MostrarConta(c);
      return;
    }
  if (ConfigSalao().rodizio_ativo) {
    rodizio_aberto = true;
    rodizio_ref = n;
    rodizio_tipo = "mesa";
    adultos = 2;
    criancas = 0;
    std::string erro;
    // precos_ok gates opening with rodízio; a price-load error is not shown.
    precos_ok = CarregarProdRodizio(prod_adulto, prod_infantil, erro);
    return;
  }
  AbrirContaDoSalao("mesa", n, 1, 0, 0);
}

void TPainelSalao::AbrirComanda() {
  const std::string n = Aparar(numero_comanda);
  if (n.empty())
    return;
  mensagem.clear();
  TContasSalao foto;
  FotoContas(foto);
  // The typed number is cleared before the lookup, so it is gone even if opening the new account
  // fails.
  numero_comanda.clear();
  for (const auto &c : foto)
    if (c.tipo == "comanda" && c.referencia == n) {
      MostrarConta(c);
      return;
    }
  AbrirContaDoSalao("comanda", n, 1, 0, 0);
}

void TPainelSalao::AbrirContaDoSalao(const std::string &tipo, const std::string &numero, int pessoas, int adultosRod,
                                     int criancasRod) {
  mensagem.clear();
  std::string erro, id;
  if (!AbrirConta(tipo, numero, pessoas, adultosRod, criancasRod, erro, id)) {
    mensagem = erro;
    // O rodízio que não entrou deixa a conta aberta no servidor: ela aparece na próxima foto.
    return;
  }
  // Built from the known values so the account can be shown before the snapshot carries it; a
  // snapshot entry with the same id replaces it whole.
  TContaSalao c;
  c.id = id; // o id que o servidor deu: cancelar e fechar vão na linha de verdade
  c.tipo = tipo == "comanda" ? "comanda" : "mesa";
  c.referencia = Aparar(numero);
  // A rodízio count wins over pessoas, and max keeps at least 1: 3 adults + 1 child gives 4; à la
  // carte with pessoas 1 gives 1.
  c.qtd_pessoas = std::max(1, adultosRod + criancasRod > 0 ? adultosRod + criancasRod : pessoas);
  c.aberta_em = AgoraServidor();
  c.modo = adultosRod + criancasRod > 0 ? "rodizio" : "alacarte";
  c.nome_garcom = SessaoVendedor();
  TContasSalao foto;
  FotoContas(foto);
  for (const auto &f : foto)
    if (f.id == id)
      c = f;
  MostrarConta(c);
}

void TPainelSalao::MostrarConta(const TContaSalao &c) {
  // Each account view starts with the item field active, the selection on the first line and the
  // list scrolled to the top. A failed item load only shows the error.
  conta = c;
  conta_aberta = true;
  texto_item.clear();
  sugestoes.clear();
  submodo = 0;
  escolha_fechar = false;
  lista_juntar_aberta = false;
  mensagem.clear();
  mensagem_conta.clear();
  item_sel = 0;
  rolagem_conta = 0;
  campo_ativo = 1;
  std::string erro;
  if (!CarregarItensConta(conta.id, itens, erro))
    mensagem_conta = erro;
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
}

void TPainelSalao::SairDaConta() {
  conta_aberta = false;
  campo_ativo = 0;
  submodo = 0;
  escolha_fechar = false;
  lista_juntar_aberta = false;
  AcordarFioSalao();
}

void TPainelSalao::FecharRodizio(bool abrir, bool rodizio) {
  rodizio_aberto = false;
  if (!abrir)
    return;
  // With rodizio false, the same table opens à la carte for 1 person.
  if (rodizio)
    AbrirContaDoSalao(rodizio_tipo, rodizio_ref, adultos + criancas, adultos, criancas);
  else
    AbrirContaDoSalao(rodizio_tipo, rodizio_ref, 1, 0, 0);
}

// ---- dentro da conta ----

void TPainelSalao::AtualizarSugestoes() {
  sugestoes.clear();
  sugestao_sel = 0;
  // A leading quantity is stripped, so "2*coca" searches "coca".
  std::string termo = Aparar(texto_item);
  int n = 0;
  std::string resto;
  if (LerQuantidadeItem(termo, n, resto))
    termo = resto;
  if (termo.empty())
    return;
  const std::string minusculo = Minusculas(termo);
  const auto &lista = Catalogo.Itens();
  // Takes at most 8 catalog positions, in catalog order, whose code equals the term or whose name
  // contains it regardless of case.
  for (size_t i = 0; i < lista.size() && sugestoes.size() < 8; ++i)
    if (lista[i].codigo == termo || Minusculas(lista[i].nome).find(minusculo) != std::string::npos)
      sugestoes.push_back(static_cast<int>(i));
}

void TPainelSalao::LancarDoTexto() {
  std::string termo = Aparar(texto_item);
  if (termo.empty())
    return;
  int quantidade = 1;
  std::string resto;
  if (LerQuantidadeItem(termo, quantidade, resto))
    termo = resto;
  int pos = AcharProduto(termo);
  // A suggestion overrides the direct lookup when the lookup found nothing or the selection moved
  // past the first suggestion. With sugestao_sel 2, the third suggestion is launched even if the
  // text names another product.
  if (!sugestoes.empty() && (pos < 0 || sugestao_sel > 0))
    pos = sugestoes[static_cast<size_t>(Limitar(sugestao_sel, static_cast<int>(sugestoes.size())))];
  if (pos < 0 || pos >= static_cast<int>(Catalogo.Itens().size())) {
    mensagem_conta = "Produto não encontrado.";
    return;
  }
  const TProduto p = Catalogo[pos];
  if (quantidade <= 0)
    quantidade = 1;
  std::string erro, id;
  if (!LancarItem(conta.id, p.id, p.nome, quantidade, p.preco, erro, id)) {
    mensagem_conta = "Não lançou: " + erro;
    return;
  }
  // The line is added locally with the server's id and preparo "novo", and it becomes the selected
  // line; the list is not reread.
  itens.push_back({id, p.id, p.nome, p.preco, static_cast<double>(quantidade), "novo"});
  item_sel = static_cast<int>(itens.size()) - 1;
  texto_item.clear();
  sugestoes.clear();
  mensagem_conta.clear();
}

void TPainelSalao::CancelarSelecionado() {
  // Delete does nothing while text is typed, while the close choice is showing, or when there are
  // no lines.
  if (!texto_item.empty() || escolha_fechar || itens.empty())
    return;
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
  std::string erro;
  if (!CancelarItemConta(itens[static_cast<size_t>(item_sel)].id, erro)) {
    mensagem_conta = erro;
    return;
  }
  // The line is removed locally only after the server cancelled it. The selection keeps its
  // position and moves up when the last line was removed.
  itens.erase(itens.begin() + item_sel);
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
}

void TPainelSalao::AbrirSubmodo(int s) {
  // Choosing the open submode again closes it. campo_ativo follows the submode: transfer types the
  // destination (3), split types persons (4), merge keeps the item field (1).
  if (submodo == s) {
    submodo = 0;
    campo_ativo = 1;
    return;
  }
  submodo = s;
  destino_tipo = conta.tipo;
  destino_numero.clear();
  juntar_sel = -1;
  lista_juntar_aberta = false;
  pessoas_texto = std::to_string(conta.qtd_pessoas);
  mensagem_conta.clear();
  campo_ativo = s == 1 ? 3 : s == 3 ? 4 : 1;
  // The merge list is copied from the snapshot now, without the current account, and stays fixed
  // while the submode is open. juntar_sel indexes this copy.
  if (s == 2) {
    TContasSalao foto;
    FotoContas(foto);
    outras_contas.clear();
    for (const auto &c : foto)
      if (c.id != conta.id)
        outras_contas.push_back(c);
  }
}

void TPainelSalao::Transferir() {
  std::string erro;
  if (!TransferirConta(conta.id, destino_tipo, destino_numero, erro)) {
    mensagem_conta = erro;
    return;
  }
  // Only after the server accepts does the local account take the new type and trimmed number, so
  // the header shows the destination.
  conta.tipo = destino_tipo;
  conta.referencia = Aparar(destino_numero);
  submodo = 0;
  campo_ativo = 1;
  mensagem_conta = "Conta transferida.";
}

void TPainelSalao::Juntar() {
  // Nothing happens until a source has been picked from the list.
  if (juntar_sel < 0 || juntar_sel >= static_cast<int>(outras_contas.size()))
    return;
  const TContaSalao origem = outras_contas[static_cast<size_t>(juntar_sel)];
  std::string erro;
  if (!JuntarContas(origem.id, conta.id, erro)) {
    mensagem_conta = erro;
    return;
  }
  submodo = 0;
  campo_ativo = 1;
  // After the merge, the items are reread from the server so the source's lines appear here.
  if (!CarregarItensConta(conta.id, itens, erro)) {
    mensagem_conta = erro;
    return;
  }
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
  mensagem_conta = std::string("Itens de ") + (origem.tipo == "comanda" ? "Comanda" : "Mesa") + " " +
                   origem.referencia + " trazidos pra esta conta.";
}

void TPainelSalao::DefinirPessoasDoTexto() {
  int n = 1;
  // Empty, non-numeric or zero input becomes 1: "" and "0" both set 1 person, and "12" sets 12.
  // KeyPress allows at most 3 digits.
  const auto [fim, ec] = std::from_chars(pessoas_texto.data(), pessoas_texto.data() + pessoas_texto.size(), n);
  if (pessoas_texto.empty() || ec != std::errc() || fim != pessoas_texto.data() + pessoas_texto.size() || n < 1)
    n = 1;
  std::string erro;
  if (!DefinirPessoas(conta.id, n, erro)) {
    mensagem_conta = erro;
    return;
  }
  conta.qtd_pessoas = n;
}

void TPainelSalao::FecharContaPedido(bool nfce) {
  // Refused on an empty local list before any server call.
  if (itens.empty()) {
    mensagem_conta = "Lance pelo menos um item antes de fechar.";
    return;
  }
  // A lista da tela pode ser de minutos atrás: o garçom pode ter lançado pelo celular, ou outro caixa cobrado.
  // Cobra-se o que o servidor tem agora, da conta ainda aberta.
  if (!SalaoDemo()) {
    std::string erro;
    TItensConta novos;
    // Outside demo mode, the account is confirmed still open and its items are reread. Any failure
    // drops the close choice and shows the error without starting payment.
    if (!ConfirmarContaAberta(conta.id, erro) || !CarregarItensConta(conta.id, novos, erro)) {
      escolha_fechar = false;
      mensagem_conta = erro;
      return;
    }
    itens = std::move(novos);
    item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
    if (itens.empty()) {
      escolha_fechar = false;
      mensagem_conta = "Lance pelo menos um item antes de fechar.";
      return;
    }
  }
  // While set, keys and clicks are swallowed and the account panel is not painted, until
  // ResultadoPagamento clears it.
  aguardando_pagamento = true;
  mensagem_conta.clear();
  if (AoFecharConta)
    AoFecharConta(conta, itens, nfce, Taxa());
}

void TPainelSalao::Conferencia() {
  // A conferência vai com os itens do servidor; sem ele, com os da tela e o erro ao lado.
  std::string erro;
  TItensConta novos;
  // In demo mode the screen's items are used with no error. Otherwise, a failed reload keeps the
  // old items and appends the error to the message.
  if (SalaoDemo() || CarregarItensConta(conta.id, novos, erro)) {
    if (!SalaoDemo())
      itens = std::move(novos);
    erro.clear();
  }
  item_sel = Limitar(item_sel, static_cast<int>(itens.size()));
  if (AoImprimirConferencia)
    AoImprimirConferencia(conta, itens, Taxa());
  mensagem_conta = "Conferência enviada pra impressora.";
  if (!erro.empty())
    mensagem_conta += " (Sem os lançamentos mais novos: " + erro + ")";
}

// ---- teclas ----

bool TPainelSalao::KeyDown(int tecla) {
  // The order matters: a hidden panel lets the key through, a pending payment swallows every key,
  // and the rodízio dialog takes keys before any field.
  if (!Visivel)
    return false;
  if (aguardando_pagamento)
    return true;
  if (rodizio_aberto) {
    if (tecla == plat::VK_ESCAPE)
      FecharRodizio(false, false);
    else if (tecla == plat::VK_RETURN)
      FecharRodizio(true, precos_ok && adultos + criancas > 0);
    return true;
  }
  switch (tecla) {
  case plat::VK_BACK:
    // Backspace edits the field chosen by campo_ativo; only the item field refreshes the
    // suggestions.
    if (campo_ativo == 1) {
      TirarUltimoCaractere(texto_item);
      AtualizarSugestoes();
    } else if (campo_ativo == 2) {
      TirarUltimoCaractere(numero_comanda);
    } else if (campo_ativo == 3) {
      TirarUltimoCaractere(destino_numero);
    } else if (campo_ativo == 4) {
      TirarUltimoCaractere(pessoas_texto);
    }
    return true;
  case plat::VK_RETURN:
    if (campo_ativo == 1 && conta_aberta)
      LancarDoTexto();
    else if (campo_ativo == 2)
      AbrirComanda();
    else if (campo_ativo == 3 && conta_aberta)
      Transferir();
    else if (campo_ativo == 4 && conta_aberta)
      DefinirPessoasDoTexto();
    return true;
  case plat::VK_ESCAPE:
    // Escape closes the innermost thing first: the merge list, typed text and suggestions, the
    // close choice, the submode, the account, and last the floor itself, which only leaves when it
    // is not the starting screen.
    if (lista_juntar_aberta) {
      lista_juntar_aberta = false;
    } else if (!sugestoes.empty() || !texto_item.empty()) {
      sugestoes.clear();
      texto_item.clear();
    } else if (escolha_fechar) {
      escolha_fechar = false;
    } else if (submodo != 0) {
      submodo = 0;
      campo_ativo = conta_aberta ? 1 : 0;
    } else if (conta_aberta) {
      SairDaConta();
    } else if (!salao_inicial) {
      DesligarSalao();
      if (AoSair)
        AoSair();
    }
    return true;
  case plat::VK_UP:
  case plat::VK_DOWN: {
    const int passo = tecla == plat::VK_UP ? -1 : 1;
    // Up and Down move through the suggestions when any are shown, otherwise through the lines
    // while no text is typed. Limitar stops at both ends.
    if (!sugestoes.empty())
      sugestao_sel = Limitar(sugestao_sel + passo, static_cast<int>(sugestoes.size()));
    else if (conta_aberta && texto_item.empty())
      item_sel = Limitar(item_sel + passo, static_cast<int>(itens.size()));
    return true;
  }
  case plat::VK_DELETE:
    if (conta_aberta)
      CancelarSelecionado();
    return true;
  case plat::VK_F1:
  // The key after VK_F1 closes without NFC-e, matching the "Sem nota (F2)" button.
  case plat::VK_F1 + 1:
    if (conta_aberta)
      FecharContaPedido(tecla == plat::VK_F1);
    return true;
  default:
    // Unused keys return false so the caller can handle them.
    return false;
  }
}

void TPainelSalao::KeyPress(const std::string &c) {
  // Control and non-printable characters are ignored, as is typing while paying or inside the
  // rodízio dialog.
  if (!Visivel || aguardando_pagamento || rodizio_aberto || c.empty() || static_cast<unsigned char>(c[0]) < 32 ||
      !CaractereImprimivel(c))
    return;
  switch (campo_ativo) {
  case 1:
    // Limits: 60 characters for the item text (counted by ContarCaracteres), 20 bytes for the
    // comanda, 12 for the destination and 3 digits for persons.
    if (ContarCaracteres(texto_item) < 60) {
      texto_item += c;
      AtualizarSugestoes();
    }
    break;
  case 2:
    if (CaractereDeNumero(c) && numero_comanda.size() < 20)
      numero_comanda += c;
    break;
  case 3:
    if (CaractereDeNumero(c) && destino_numero.size() < 12)
      destino_numero += c;
    break;
  case 4:
    if (Digito(c) && pessoas_texto.size() < 3)
      pessoas_texto += c;
    break;
  default:
    break;
  }
}

bool TPainelSalao::MouseWheel(int delta) {
  if (!Visivel)
    return false;
  // Each 120 of delta moves 56 px in the account list or 80 px on the floor; integer division
  // drops partial steps, so delta 60 moves nothing. Only 0 is enforced here; PintarConta caps the
  // account list.
  if (conta_aberta)
    rolagem_conta = std::max(0, rolagem_conta - delta / 120 * 56);
  else
    rolagem = std::max(0, rolagem - delta / 120 * 80);
  return true;
}

// ---- cliques ----

void TPainelSalao::MouseDown(int x, int y) {
  if (!Visivel || aguardando_pagamento)
    return;
  // Do último desenhado para o primeiro: o que está por cima ganha.
  for (auto it = Alvos.rbegin(); it != Alvos.rend(); ++it)
    if (Dentro(it->r, x, y)) {
      // A target that Acao declines lets the scan go on to the one beneath it.
      const TAlvo a = *it;
      if (Acao(a))
        return;
    }
  // A click that no target took still closes the merge list.
  if (lista_juntar_aberta)
    lista_juntar_aberta = false;
}

bool TPainelSalao::Acao(const TAlvo &a) {
  // While the rodízio dialog is open, only its codes (30 and up, including its full-screen 99)
  // act. Declining lower codes sends the click down to that 99, which swallows it.
  if (rodizio_aberto && a.acao < 30)
    return false;
  // While the merge list is open, any click other than a list row just closes it and is consumed.
  if (lista_juntar_aberta && a.acao != 16) {
    lista_juntar_aberta = false;
    return true;
  }
  // The codes match what the paint methods push: 1–6 on the floor, 10–27 in the account panel,
  // 30–36 in the rodízio dialog, and 99 to swallow a click.
  switch (a.acao) {
  case 1:
    aba = a.indice;
    rolagem = 0;
    // The Comandas tab makes the comanda number the typing field.
    campo_ativo = aba == 1 ? 2 : 0;
    return true;
  case 2:
    DesligarSalao();
    if (AoSair)
      AoSair();
    return true;
  case 3:
    AbrirMesa(a.valor);
    return true;
  case 4: {
    // Comanda cards carry the account id; if that account has left the snapshot since the paint,
    // nothing opens.
    TContasSalao foto;
    FotoContas(foto);
    for (const auto &c : foto)
      if (c.id == a.valor)
        MostrarConta(c);
    return true;
  }
  case 5:
    campo_ativo = 2;
    return true;
  case 6:
    AbrirComanda();
    return true;
  case 10:
    SairDaConta();
    return true;
  case 11:
    AbrirSubmodo(a.indice);
    return true;
  case 12:
    destino_tipo = a.valor;
    return true;
  case 13:
    campo_ativo = 3;
    return true;
  case 14:
    Transferir();
    return true;
  case 15:
    lista_juntar_aberta = true;
    return true;
  case 16:
    juntar_sel = a.indice;
    lista_juntar_aberta = false;
    return true;
  case 17:
    Juntar();
    return true;
  case 18:
    campo_ativo = 4;
    return true;
  case 19:
    DefinirPessoasDoTexto();
    return true;
  case 20:
    campo_ativo = 1;
    return true;
  case 21:
    sugestao_sel = a.indice;
    LancarDoTexto();
    return true;
  case 22:
    item_sel = a.indice;
    return true;
  case 23:
    // Conferência is ignored while the close choice is showing.
    if (!escolha_fechar)
      Conferencia();
    return true;
  case 24:
    escolha_fechar = true;
    return true;
  case 25:
  case 26:
    FecharContaPedido(a.acao == 25);
    return true;
  case 27:
    escolha_fechar = false;
    return true;
  case 30:
    // The counts stay within 0..99.
    adultos = std::max(0, adultos - 1);
    return true;
  case 31:
    adultos = std::min(99, adultos + 1);
    return true;
  case 32:
    criancas = std::max(0, criancas - 1);
    return true;
  case 33:
    criancas = std::min(99, criancas + 1);
    return true;
  case 34:
    if (precos_ok && adultos + criancas > 0) {
      FecharRodizio(true, true);
    } else {
      mensagem = "Escolha quantas pessoas no rodízio.";
    }
    return true;
  case 35:
    FecharRodizio(true, false);
    return true;
  case 36:
    FecharRodizio(false, false);
    return true;
  case 99: // dentro do painel da conta, sem botão: nada
    return true;
  default:
    return false;
  }
}

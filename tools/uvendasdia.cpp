/*
 * Builds the day's sales list from sale record files and runs the panel that shows it.
 * TLeitorVendasDia scans three folders: the queue, the sent folder and the cancelled carts. It
 * caches each file by inode and folder with a generation number, so only new or renamed files are
 * opened. It rebuilds the list only when an entry came or went, or when the day, seller or data
 * folder changed. TPainelVDia copies that list and checks its modes in the order locked,
 * cancellation, CPF, list, so an open dialog takes all input. Geometria lays out rows and buttons
 * and adjusts the scroll for both Paint and the mouse, using the size Paint saved in w_ and h_.
 */
#include "tools/uvendasdia.h"

#include "core/net/usessao.h"
#include "core/upaleta.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {
// Each step is the row height plus a 6 px gap. Cancelled sales, but not cancelled carts, get the
// short row.
constexpr int kPassoVenda = 121, kAlturaVenda = 115, kPassoCancelada = 74, kAlturaCancelada = 68;

// The name must be longer than five characters, so a file named just ".json" is skipped.
bool TerminaEmJson(std::string_view nome) {
  return nome.size() > 5 && nome.substr(nome.size() - 5) == ".json";
}

// O que a lista precisa de um registro, lido uma vez.
TLeitorVendasDia::TVisto Interpretar(const std::string &texto) {
  // Serve stays false when the record has no order or no creation time. The entry is still cached,
  // so the file is not reopened.
  TLeitorVendasDia::TVisto v;
  const TVendaLida r = LerCamposVenda(TRegistroFila::parse(texto, nullptr, false));
  if (!r.TemPedido)
    return v;
  v.CriadoEm = r.CriadoEm;
  if (v.CriadoEm.empty())
    return v;
  v.Serve = true;
  v.Vendedor = r.VendedorId;
  TVendaDia &l = v.Linha;
  l.Total = r.Total;
  l.CarrinhoCancelado = r.CarrinhoCancelado();
  // A cancelled cart always counts as a cancelled sale too.
  l.Cancelada = r.Cancelada() || l.CarrinhoCancelado;
  l.Entrega = Aparar(r.EntregaEndereco);
  l.EstadoNfce = r.Nfce;
  const double cupom = r.Cupom;
  // Values outside [0, 2e9) become 0, so the int conversion cannot overflow. For example, -3 → 0
  // and 123 → 123. A NaN fails both comparisons and also gives 0.
  l.Cupom = cupom >= 0 && cupom < 2e9 ? int(cupom) : 0;
  const std::string &chave = r.NfceChave;
  // Only a 44-character key yields a number: its 9 characters from offset 25, with leading zeros
  // dropped by stoll ("000001234" → "1234"). If any of those characters is not a digit, the result
  // is "0". Other lengths leave NumeroNfce empty, which PassaFiltro never matches.
  if (chave.size() == 44) {
    const std::string n = chave.substr(25, 9);
    if (std::all_of(n.begin(), n.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
      l.NumeroNfce = std::to_string(std::stoll(n));
    else
      l.NumeroNfce = "0";
  }
  l.Pagamento = r.FormaPagamento.Nome;
  // Cartão de tipo que o caixa não grava: só "Cartão".
  if (r.FormaPagamento.Cartao)
    l.Pagamento = r.FormaPagamento.Tipo ? std::string(RotuloForma(*r.FormaPagamento.Tipo)) : "Cartão";
  // The UTC result is not used. The check only decides whether Hora is filled, and Hora itself
  // comes from IsoParaData.
  plat::TDateTime utc = 0;
  if (IsoParaUtc(v.CriadoEm, utc))
    l.Hora = FormatarHora(IsoParaData(v.CriadoEm));
  return v;
}

// O dia local (número inteiro de dias) de um criado_em; -1 quando não é data.
long DiaLocal(const std::string &iso) {
  // Example: a local date value of 45000.75 is day 45000, the same unit Ler compares with
  // floor(AgoraServidor()).
  plat::TDateTime utc = 0;
  if (!IsoParaUtc(iso, utc))
    return -1;
  return long(std::floor(IsoParaData(iso)));
}

} // namespace

// Reads the value as 0xRRGGBB. Colours with every channel above 240 turn into a fixed light blue.
// Others keep 86% of each channel, truncated: 0x0080FF → 0x006EDB (128 → 110, 255 → 219).
TCor CorHover(TCor c) {
  const uint32_t v = c;
  const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  if (r > 240 && g > 240 && b > 240)
    return CorRgb(0xE6F1FA);
  return CorRgb(uint32_t(r * 86 / 100) << 16 | uint32_t(g * 86 / 100) << 8 | uint32_t(b * 86 / 100));
}

// indice is the folder's position in Ler and part of the cache key, so the same inode in two
// folders makes two entries. Returns true when at least one file was new to the cache. Every entry
// seen gets the current generation.
bool TLeitorVendasDia::LerPastaVendas(const std::string &pasta, int indice, double limite) {
  bool mudou = false;
  plat::ListFilesWithInode(pasta, [&](std::string_view nome, unsigned long long inode) {
    if (!TerminaEmJson(nome))
      return;
    auto it = vistos_.find({inode, indice});
    if (it != vistos_.end() && it->second.Nome != nome) { // o mesmo inode com outro nome: outro arquivo
      vistos_.erase(it);
      it = vistos_.end();
    }
    if (it == vistos_.end()) {
      mudou = true;
      const std::string caminho = pasta + std::string(nome);
      TVisto v;
      double escrita = 0;
      unsigned long long bytes = 0;
      std::string texto;
      // Some files are cached without being opened, with Serve false: those written before limite,
      // those larger than kMaiorArquivo, and those whose time and size cannot be read. That
      // verdict stays as long as the inode and name stay the same. lidos_ counts only the files
      // that passed this check.
      if (plat::FileWriteTimeAndSize(caminho, escrita, bytes) && escrita >= limite && bytes <= kMaiorArquivo) {
        ++lidos_;
        if (plat::ReadFile(caminho, texto))
          v = Interpretar(texto);
      }
      // Unusable entries get day -1, so they never match today.
      v.Dia = v.Serve ? DiaLocal(v.CriadoEm) : -1;
      v.Linha.Arquivo = caminho;
      // O carrinho é reconhecido pela pasta de onde veio.
      v.Linha.CarrinhoCancelado = v.Linha.CarrinhoCancelado || indice == kPastaCarrinhos;
      v.Linha.Cancelada = v.Linha.Cancelada || v.Linha.CarrinhoCancelado;
      v.Nome = std::string(nome);
      it = vistos_.emplace(TChave{inode, indice}, std::move(v)).first;
    }
    it->second.Geracao = geracao_;
  });
  return mudou;
}

const std::vector<TVendaDia> &TLeitorVendasDia::Ler(const std::string &pastaDados, const std::string &vendedor) {
  const long hoje = long(std::floor(AgoraServidor()));
  // Escrito antes do começo de ontem (com folga da diferença do relógio do servidor): nem abre.
  const double limite = (double(hoje - 1) - plat::LocalUtcOffset() - std::fabs(DiferencaRelogio()) - 25569.0) * 86400;
  // Entries not touched in this scan keep the old generation and are erased below.
  ++geracao_;
  // A new day, seller or folder forces a rebuild even when no file changed.
  bool mudou = hoje != dia_ || vendedor != vendedor_ || pastaDados != pasta_;
  const std::string fila = PastaFilaEm(pastaDados);
  const std::string pastas[] = {fila, PastaEnviadas(fila), pastaDados + "carrinhos-cancelados/"};
  // p is what LerPastaVendas compares with kPastaCarrinhos to mark a folder's entries as cancelled
  // carts.
  for (int p = 0; p < 3; ++p)
    mudou |= LerPastaVendas(pastas[p], p, limite);
  // Só fica lembrado o que ainda está nas pastas.
  mudou |= std::erase_if(vistos_, [this](const auto &par) { return par.second.Geracao != geracao_; }) > 0;
  // Returns the same lista_ as before. Recarregar copies it into the panel either way.
  if (!mudou)
    return lista_; // nada entrou nem saiu: a lista de antes vale
  dia_ = hoje;
  vendedor_ = vendedor;
  pasta_ = pastaDados;
  // Pointers into vistos_ stay valid because the cache is not changed until lista_ is built. An
  // empty seller keeps everyone's sales.
  std::vector<const TVisto *> entradas;
  for (const auto &[chave, v] : vistos_)
    if (v.Serve && v.Dia == hoje && (vendedor.empty() || v.Vendedor == vendedor))
      entradas.push_back(&v);
  // Mesma hora: pelo nome do arquivo (uma venda levada a "enviadas" guarda o seu número).
  std::sort(entradas.begin(), entradas.end(), [](const TVisto *a, const TVisto *b) {
    // CriadoEm is compared as plain text.
    return a->CriadoEm != b->CriadoEm ? a->CriadoEm < b->CriadoEm : a->Nome < b->Nome;
  });
  lista_.clear();
  lista_.reserve(entradas.size());
  // carrinhos starts as the number of carts and drops as the loop passes each cart. At index i it
  // therefore counts the carts older than i, and Numero is i + 1 minus that count.
  int carrinhos =
      int(std::count_if(entradas.begin(), entradas.end(), [](const TVisto *v) { return v->Linha.CarrinhoCancelado; }));
  // Da mais nova para a mais velha; o número conta da mais velha, sem os carrinhos.
  for (int i = int(entradas.size()) - 1; i >= 0; --i) {
    const TVisto &v = *entradas[size_t(i)];
    if (v.Linha.CarrinhoCancelado)
      --carrinhos;
    lista_.push_back(v.Linha);
    // Example, oldest to newest: sale A, cart B, sale C. C gets 3 − 1 = 2, B gets 2 − 0 = 2 and A
    // gets 1, so a cart shows the number the next sale would take.
    lista_.back().Numero = i + 1 - carrinhos;
  }
  return lista_;
}

// ---- estado ----

void TPainelVDia::Abrir(const std::string &vendedorId) {
  Vendedor = vendedorId;
  Filtro.clear();
  Recarregar();
  Mensagem.clear();
  MensagemOk = false;
  CpfAberto = false;
  CancelAberto = false;
  CancelPedido = false;
  // lista_ is newest first, so this picks the newest sale that is not cancelled. If there is none,
  // or the list is empty, it is 0.
  Selecionado = PrimeiraAtiva();
  Rolagem = 0;
  Visivel = true;
}

void TPainelVDia::Abrir(const std::string &vendedorId, bool trancado) {
  // The list is loaded and the panel shown before the lock is set. While Trancado, Paint draws
  // only the lock screen and input goes to the password.
  Abrir(vendedorId);
  Trancado = trancado;
  EntradaSenha = false;
  Senha.clear();
  MensagemTrava.clear();
}

void TPainelVDia::Recarregar() {
  // An empty PastaDados member falls back to the global ::PastaDados().
  Lista = Leitor.Ler(PastaDados.empty() ? ::PastaDados() : PastaDados, Vendedor);
}

bool TPainelVDia::PassaFiltro(int i) const {
  if (i < 0 || i >= int(Lista.size()))
    return false;
  // Without a filter, every index in range passes, cancelled carts included.
  if (Filtro.empty())
    return true;
  const TVendaDia &l = Lista[size_t(i)];
  if (l.CarrinhoCancelado)
    return false;
  // The match is on exact text: Filtro "12" finds Cupom 12, sale number 12 or note number "12".
  // KeyPress never lets a filter start with 0, so Cupom 0 and a NumeroNfce of "0" are never
  // matched.
  return Filtro == std::to_string(l.Cupom) || Filtro == std::to_string(l.Numero) ||
         (!l.NumeroNfce.empty() && Filtro == l.NumeroNfce);
}

int TPainelVDia::PrimeiraAtiva() const {
  for (int i = 0; i < int(Lista.size()); ++i)
    if (!Lista[size_t(i)].Cancelada)
      return i;
  // Also returns 0 when every sale is cancelled or the list is empty. Callers check the range
  // before using it.
  return 0;
}

void TPainelVDia::PrimeiraDoFiltro() {
  // Selecionado stays -1 when nothing matches. Mover from -1 with step +1 then starts at index 0.
  Selecionado = -1;
  for (int i = 0; i < int(Lista.size()); ++i)
    if (PassaFiltro(i) && !Lista[size_t(i)].Cancelada) {
      Selecionado = i;
      break;
    }
  Rolagem = 0;
}

void TPainelVDia::AbrirCpf(int i) {
  if (!Ativa(i))
    return;
  const TVendaDia &l = Lista[size_t(i)];
  // A note already authorised or in contingency cannot take a CPF. The dialog stays closed and the
  // reason goes to Mensagem.
  if (l.EstadoNfce == "autorizada" || l.EstadoNfce == "contingencia") {
    Mensagem = "Essa venda já tem nota fiscal. Depois de emitida, não dá mais para colocar CPF.";
    MensagemOk = false;
    return;
  }
  Selecionado = i;
  CpfAberto = true;
  // CpfIndice keeps the sale for EmitirNota even if Selecionado moves.
  CpfIndice = i;
  CpfDigitos.clear();
  CpfErro.clear();
  Mensagem.clear();
}

void TPainelVDia::EmitirNota() {
  // Emitindo is true only while OnEmitirNfce runs, and the key and mouse handlers ignore input
  // during that time. Empty CpfDigitos are passed as they are, for a note without a CPF.
  if (Emitindo || CpfIndice < 0 || CpfIndice >= int(Lista.size()))
    return;
  CpfErro.clear();
  Emitindo = true;
  std::string mensagem;
  bool ok = false;
  if (OnEmitirNfce)
    ok = OnEmitirNfce(Lista[size_t(CpfIndice)].Arquivo, CpfDigitos, mensagem);
  else
    mensagem = "Nota fiscal indisponível.";
  Emitindo = false;
  // On failure the dialog stays open with the message under the field.
  if (!ok) {
    CpfErro = mensagem;
    return;
  }
  CpfAberto = false;
  Recarregar();
  // Keeps the same index after the reload, clamped to the new size, or -1 if the list came back
  // empty.
  Selecionado = std::min(CpfIndice, int(Lista.size()) - 1);
  Mensagem = "Nota fiscal emitida.";
  MensagemOk = true;
}

void TPainelVDia::ConferirSenha() {
  const std::string t = Aparar(Senha);
  // A blank entry is refused here without calling OnConferirSenha.
  if (t.empty()) {
    MensagemTrava = "Digite a senha ou o código de quem pode liberar.";
    return;
  }
  Conferindo = true;
  std::string mensagem;
  if (OnConferirSenha && OnConferirSenha(t, mensagem)) {
    Trancado = false;
    EntradaSenha = false;
    Senha.clear();
    MensagemTrava.clear();
  } else {
    // A wrong password is cleared so the next attempt starts empty. The callback's message takes
    // precedence over the default one.
    Senha.clear();
    MensagemTrava = mensagem.empty() ? "Senha ou código não confere." : mensagem;
  }
  Conferindo = false;
}

void TPainelVDia::Mover(int passo) {
  // Steps in the given direction to the next index that is Ativa and passes the filter. If there
  // is none, Selecionado stays where it was.
  for (int i = Selecionado + passo; i >= 0 && i < int(Lista.size()); i += passo)
    if (Ativa(i) && PassaFiltro(i)) {
      Selecionado = i;
      break;
    }
  Mensagem.clear();
}

// ---- teclas ----

bool TPainelVDia::KeyDown(int tecla) {
  using namespace plat;
  // While locked, the first Enter opens the password field and the next one checks it. Esc first
  // leaves the field, then closes the panel. Unhandled keys return false, so printable characters
  // arrive through KeyPress.
  if (Trancado) {
    if (Conferindo)
      return true;
    if (tecla == VK_RETURN) {
      if (!EntradaSenha)
        EntradaSenha = true;
      else
        ConferirSenha();
    } else if (tecla == VK_ESCAPE) {
      if (EntradaSenha) {
        EntradaSenha = false;
        Senha.clear();
        MensagemTrava.clear();
      } else {
        Fechar();
      }
    } else if (tecla == VK_BACK) {
      TirarUltimoCaractere(Senha); // um "ç" sai inteiro
    } else {
      return false;
    }
    return true;
  }
  if (CancelAberto)
    return KeyDownCancelamento(tecla);
  if (CpfAberto) {
    if (Emitindo)
      return true;
    if (tecla == VK_RETURN)
      EmitirNota();
    else if (tecla == VK_ESCAPE) {
      CpfAberto = false;
      CpfErro.clear();
    } else if (tecla == VK_BACK) {
      if (!CpfDigitos.empty())
        CpfDigitos.pop_back();
    } else {
      return false;
    }
    return true;
  }
  const bool existe = Selecionado >= 0 && Selecionado < int(Lista.size());
  switch (tecla) {
  case VK_RETURN:
    if (existe && Ativa(Selecionado) && PassaFiltro(Selecionado) && OnReimprimir)
      OnReimprimir(Lista[size_t(Selecionado)].Arquivo);
    return true;
  // VK_F1 + 8 is the key the footer labels F9.
  case VK_F1 + 8:
    if (existe && PassaFiltro(Selecionado))
      AbrirCpf(Selecionado);
    return true;
  case VK_UP:
    Mover(-1);
    return true;
  case VK_DOWN:
    Mover(1);
    return true;
  // Removing the last digit returns the selection to the first active sale. Otherwise the first
  // match of the shorter filter is chosen.
  case VK_BACK:
    if (!Filtro.empty()) {
      Filtro.pop_back();
      if (Filtro.empty())
        Selecionado = PrimeiraAtiva();
      else
        PrimeiraDoFiltro();
      Rolagem = 0;
    }
    return true;
  case VK_ESCAPE:
    // Esc clears a filter first and closes the panel only when there is no filter.
    if (!Filtro.empty()) {
      Filtro.clear();
      Selecionado = PrimeiraAtiva();
      Rolagem = 0;
    } else {
      Fechar();
    }
    return true;
  default:
    return false;
  }
}

void TPainelVDia::KeyPress(const std::string &c) {
  if (Trancado) {
    // The password is capped at 40 as counted by ContarCaracteres.
    if (EntradaSenha && !Conferindo && CaractereImprimivel(c) && ContarCaracteres(Senha) < 40) {
      Senha += c;
      MensagemTrava.clear();
    }
    return;
  }
  if (CancelAberto) {
    KeyPressCancelamento(c);
    return;
  }
  const bool digito = c.size() == 1 && c[0] >= '0' && c[0] <= '9';
  if (CpfAberto) {
    // Accepts up to 14 digits. The mask is applied only when drawing.
    if (!Emitindo && digito && CpfDigitos.size() < 14) {
      CpfDigitos += c;
      CpfErro.clear();
    }
    return;
  }
  // The filter takes digits only, at most 9 of them, and never a leading 0.
  if (!digito || Filtro.size() >= 9 || (Filtro.empty() && c[0] == '0'))
    return;
  Filtro += c;
  Mensagem.clear();
  PrimeiraDoFiltro();
}

// ---- geometria e mouse ----

TPainelVDia::TGeometria TPainelVDia::Geometria(int w, int h) {
  // Not const, because it moves Rolagem to keep the selection in view; SobreBotao casts away const
  // to call it. The locked, cancellation and CPF modes return with only their own rectangles and
  // no Linhas.
  TGeometria g;
  const int largura = LarguraPainel(w);
  g.Painel = {w - largura, 0, w, h};
  const int x0 = g.Painel.Left + 20, x1 = g.Painel.Right - 20;
  g.Lista = {x0, 84 + 52, x1, h - 84};
  if (Trancado) {
    g.TravaCampo = {x0, 240, x1, 292};
    g.TravaBotao = {x0, 308, x1, 356};
    return g;
  }
  if (CancelAberto) {
    GeometriaCancelamento(g);
    return g;
  }
  if (CpfAberto) {
    g.CpfCampo = {x0, 220, x1, 276};
    g.CpfEmitir = {x0, 340, x1, 388};
    g.CpfVoltar = {x0, 400, x1, 448};
    return g;
  }
  // O selecionado inteiro à vista, nunca acima do topo.
  const int vista = g.Lista.Bottom - g.Lista.Top;
  int y = 0, ySel = -1;
  std::vector<std::pair<int, int>> posicoes; // índice, y
  // Only entries that pass the filter are laid out. For example, sale, cancelled sale, sale gives
  // y values 0, 121 and 195.
  for (int i = 0; i < int(Lista.size()); ++i) {
    if (!PassaFiltro(i))
      continue;
    if (i == Selecionado)
      ySel = y;
    posicoes.emplace_back(i, y);
    const TVendaDia &l = Lista[size_t(i)];
    y += l.Cancelada && !l.CarrinhoCancelado ? kPassoCancelada : kPassoVenda;
  }
  if (ySel >= 0) {
    // The check uses the full 115 px height, whatever kind of row is selected.
    if (ySel < Rolagem)
      Rolagem = ySel;
    if (ySel + kAlturaVenda > Rolagem + vista)
      Rolagem = ySel + kAlturaVenda - vista;
  }
  Rolagem = std::max(0, Rolagem);
  for (const auto &[i, yi] : posicoes) {
    const TVendaDia &l = Lista[size_t(i)];
    const int topo = g.Lista.Top + yi - Rolagem;
    const int altura = l.Cancelada && !l.CarrinhoCancelado ? kAlturaCancelada : kAlturaVenda;
    // Rows entirely outside the band get no buttons and cannot be clicked. Partly visible rows
    // keep their full rectangles.
    if (topo + altura < g.Lista.Top || topo > g.Lista.Bottom)
      continue;
    TBotoesLinha b;
    b.Indice = i;
    b.Linha = {x0, topo, x1, topo + altura};
    // Buttons occupy a 32 px strip 8 px above the row's bottom. Carts get only Voltar and
    // cancelled sales get none. Active sales get Reimprimir, Voltar and Cancelar, plus Nfce unless
    // the note is authorised or in contingency. A button left as the default empty TRect is not
    // drawn.
    const int yb = topo + altura - 40, ye = topo + altura - 8;
    if (l.CarrinhoCancelado) {
      b.Voltar = {x0 + 12, yb, x0 + 160, ye};
    } else if (!l.Cancelada) {
      b.Reimprimir = {x0 + 12, yb, x0 + 122, ye};
      b.Voltar = {x0 + 130, yb, x0 + 162, ye};
      if (l.EstadoNfce != "autorizada" && l.EstadoNfce != "contingencia")
        b.Nfce = {x0 + 170, yb, x0 + 290, ye};
      b.Cancelar = {x1 - 102, yb, x1 - 12, ye};
    }
    g.Linhas.push_back(b);
  }
  return g;
}

void TPainelVDia::MouseDown(int x, int y) {
  // UltimaAcao names the button that was hit, or "nada".
  UltimaAcao = "nada";
  // w_ is 0 until the first Paint, so clicks before it do nothing. After that, the layout is
  // rebuilt from the last painted size.
  if (w_ == 0)
    return;
  const TGeometria g = Geometria(w_, h_);
  if (Trancado) {
    if (Conferindo)
      return;
    if (Dentro(g.TravaBotao, x, y)) {
      if (EntradaSenha)
        ConferirSenha();
      else
        EntradaSenha = true;
    } else if (Dentro(g.TravaCampo, x, y)) {
      EntradaSenha = true;
    }
    return;
  }
  if (CancelAberto) {
    MouseDownCancelamento(g, x, y);
    return;
  }
  if (CpfAberto) {
    if (Emitindo)
      return;
    if (Dentro(g.CpfEmitir, x, y))
      EmitirNota();
    else if (Dentro(g.CpfVoltar, x, y)) {
      CpfAberto = false;
      CpfErro.clear();
    }
    return;
  }
  // The first row whose button or body holds the point handles the click, with buttons checked
  // before the body. The body only selects a row that is Ativa.
  for (const TBotoesLinha &b : g.Linhas) {
    const std::string &arquivo = Lista[size_t(b.Indice)].Arquivo;
    if (Dentro(b.Nfce, x, y)) {
      UltimaAcao = "nfce";
      AbrirCpf(b.Indice);
    } else if (Dentro(b.Cancelar, x, y)) {
      UltimaAcao = "cancelar";
      AbrirCancelamento(b.Indice);
    } else if (Dentro(b.Voltar, x, y)) {
      UltimaAcao = "voltar";
      Selecionado = b.Indice;
      if (OnVoltarProCarrinho)
        OnVoltarProCarrinho(arquivo);
    } else if (Dentro(b.Reimprimir, x, y)) {
      UltimaAcao = "reimprimir";
      Selecionado = b.Indice;
      if (OnReimprimir)
        OnReimprimir(arquivo);
    } else if (Dentro(b.Linha, x, y)) {
      if (Ativa(b.Indice)) {
        Selecionado = b.Indice;
        Mensagem.clear();
      }
    } else {
      continue;
    }
    return;
  }
}

bool TPainelVDia::MouseMove(int x, int y) {
  // Returns true only when the pointer enters or leaves a button, so the window repaints just
  // then.
  const bool antes = SobreBotao();
  mouseX_ = x;
  mouseY_ = y;
  return antes != SobreBotao();
}

bool TPainelVDia::SobreBotao() const {
  // A negative mouseX_ counts as no pointer.
  if (w_ == 0 || mouseX_ < 0)
    return false;
  const TGeometria g = const_cast<TPainelVDia *>(this)->Geometria(w_, h_);
  const int x = mouseX_, y = mouseY_;
  if (Trancado)
    return Dentro(g.TravaBotao, x, y) || Dentro(g.TravaCampo, x, y);
  if (CancelAberto)
    return Dentro(g.CancelConfirmar, x, y) || Dentro(g.CancelVoltar, x, y) || Dentro(g.CancelMotivoCampo, x, y) ||
           Dentro(g.CancelCodigoCampo, x, y);
  if (CpfAberto)
    return Dentro(g.CpfEmitir, x, y) || Dentro(g.CpfVoltar, x, y);
  for (const TBotoesLinha &b : g.Linhas)
    if (Dentro(b.Nfce, x, y) || Dentro(b.Cancelar, x, y) || Dentro(b.Voltar, x, y) || Dentro(b.Reimprimir, x, y))
      return true;
  return false;
}

bool TPainelVDia::MouseWheel(int delta) {
  // One 120-unit notch scrolls one full sale row, 121 px.
  Rolagem = std::max(0, Rolagem - delta / 120 * kPassoVenda);
  return true;
}

// ---- desenho ----

void TPainelVDia::Paint(TCanvas &c, int w, int h) {
  if (!Visivel)
    return;
  // MouseDown and SobreBotao lay out against the size saved here.
  w_ = w;
  h_ = h;
  // Geometria may change Rolagem here as well.
  const TGeometria g = Geometria(w, h);
  PreencherRetangulo(c, g.Painel, CorRgb(0xFFFFFF));
  int ativas = 0;
  // Cancelled carts also have Cancelada set, so only active sales are counted.
  for (const TVendaDia &l : Lista)
    ativas += !l.Cancelada;
  DesenharCabecalhoPainel(c, g.Painel.Left, g.Painel.Right - g.Painel.Left, "Vendas do Dia",
                          std::to_string(ativas) + " venda(s) — Enter reimprime");
  const int x0 = g.Lista.Left, x1 = g.Lista.Right;
  const TCor vermelho = CorRgb(0xE7000B);
  // Skips empty rectangles, so absent buttons are not drawn. The fill darkens with CorHover under
  // the last known pointer position.
  auto botao = [&](const TRect &r, const std::string &texto, TCor fundo, TCor cor) {
    if (r.Right <= r.Left)
      return;
    DesenharCaixa(c, r, 8, 0, SemCor, Dentro(r, mouseX_, mouseY_) ? CorHover(fundo) : fundo);
    DefinirFonte(c, 12, TEstiloFonte::Semi, cor);
    DesenharTexto(c, r, texto, TAlinha::Centro, true);
  };
  if (Trancado) {
    DefinirFonte(c, 20, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
    DesenharTexto(c, {x0, 120, x1, 150}, "Vendas do dia trancadas", TAlinha::Esquerda, true);
    DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    DesenharTextoQuebrado(c, {x0, 156, x1, 230},
                          "Esta loja pede a senha de um responsável para ver, reimprimir e cancelar as vendas.",
                          TAlinha::Esquerda);
    if (EntradaSenha) {
      DefinirFonte(c, 12, TEstiloFonte::Semi, CorRgb(0x4D4D4D));
      DesenharTexto(c, {x0, g.TravaCampo.Top - 20, x1, g.TravaCampo.Top}, "Senha ou código do responsável",
                    TAlinha::Esquerda, true);
      DesenharCaixa(c, g.TravaCampo, 8, 1, CorRgb(0xABD7F1), CorRgb(0xF0F8FD));
      std::string pontos;
      // Draws one dot per character as counted by ContarCaracteres.
      for (size_t i = 0; i < ContarCaracteres(Senha); ++i)
        pontos += "•";
      DefinirFonte(c, 18, TEstiloFonte::Normal, CorRgb(pontos.empty() ? 0x9CA3AF : 0x1A1A1A));
      DesenharTexto(c, g.TravaCampo, pontos.empty() ? "Senha ou código de 4 números" : pontos, TAlinha::Centro, true);
    }
    botao(g.TravaBotao,
          Conferindo     ? "Conferindo…"
          : EntradaSenha ? "Enter — Acessar"
                         : "Acessar",
          CorRgb(kAzul), CorRgb(0xFFFFFF));
    DefinirFonte(c, 13, TEstiloFonte::Normal, vermelho);
    DesenharTexto(c, {x0, g.TravaBotao.Bottom + 8, x1, g.TravaBotao.Bottom + 30}, MensagemTrava, TAlinha::Esquerda,
                  true);
    DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    DesenharTexto(c, {x0, h - 40, x1, h - 16}, "Enter Acessar    Esc Fecha", TAlinha::Esquerda, true);
    return;
  }
  if (CancelAberto) {
    PaintCancelamento(c, g, h);
    return;
  }
  // With CpfIndice out of range, this falls through to the list screen. That screen then has no
  // rows, because Geometria returned early for the CPF mode.
  if (CpfAberto && CpfIndice >= 0 && CpfIndice < int(Lista.size())) {
    const TVendaDia &l = Lista[size_t(CpfIndice)];
    DefinirFonte(c, 20, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
    DesenharTexto(c, {x0, 110, x1, 140}, "CPF ou CNPJ na nota", TAlinha::Esquerda, true);
    DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    DesenharTexto(c, {x0, 146, x1, 168},
                  "Venda " + std::to_string(l.Numero) + " · " + l.Hora + " · " + FormatarReais(l.Total),
                  TAlinha::Esquerda, true);
    DesenharTexto(c, {x0, 196, x1, 216}, "CPF ou CNPJ do cliente na nota (opcional)", TAlinha::Esquerda, true);
    DesenharCaixa(c, g.CpfCampo, 8, 1, CorRgb(0xABD7F1), CorRgb(0xF0F8FD));
    DefinirFonte(c, 22, TEstiloFonte::Semi, CorRgb(CpfDigitos.empty() ? 0x9CA3AF : 0x1A1A1A));
    DesenharTexto(c, g.CpfCampo,
                  CpfDigitos.empty() ? "000.000.000-00" : MascaraDocumento(CpfDigitos, TMascaraDocumento::Digitando),
                  TAlinha::Centro, true);
    DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    DesenharTexto(c, {x0, g.CpfCampo.Bottom + 6, x1, g.CpfCampo.Bottom + 26},
                  "Enter emite a nota · em branco sai sem CPF · Esc volta", TAlinha::Esquerda, true);
    DefinirFonte(c, 13, TEstiloFonte::Normal, vermelho);
    DesenharTexto(c, {x0, g.CpfCampo.Bottom + 30, x1, g.CpfCampo.Bottom + 52}, CpfErro, TAlinha::Esquerda, true);
    botao(g.CpfEmitir, Emitindo ? "Emitindo a nota…" : "Enter — Emitir NFC-e", CorRgb(kAzul), CorRgb(0xFFFFFF));
    botao(g.CpfVoltar, "Esc — Voltar", CorRgb(0xEAF5FB), CorRgb(kAzul));
    DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    DesenharTexto(c, {x0, h - 40, x1, h - 16}, "Enter Emitir    Esc Voltar", TAlinha::Esquerda, true);
    return;
  }
  // A linha da busca.
  DefinirFonte(c, 13, Filtro.empty() ? TEstiloFonte::Normal : TEstiloFonte::Negrito,
               CorRgb(Filtro.empty() ? 0x6B7280 : 0x1A1A1A));
  DesenharTexto(c, {x0, 92, x1, 124},
                Filtro.empty() ? "Nº do cupom — digite o número pra achar a venda" : "Nº do cupom: " + Filtro,
                TAlinha::Esquerda, true);
  // Measured with the font set just above, so the cursor lands after the last digit.
  if (!Filtro.empty() && CursorVisivel())
    DesenharCursor(c, x0 + LarguraTexto(c, "Nº do cupom: " + Filtro) + 2, 108, CorRgb(0x1A1A1A), 18);
  // Rows crossing the band's edges are cut there.
  RecortarRetangulo(c, g.Lista.Left, g.Lista.Top, g.Lista.Right, g.Lista.Bottom);
  for (const TBotoesLinha &b : g.Linhas) {
    const TVendaDia &l = Lista[size_t(b.Indice)];
    const bool sel = b.Indice == Selecionado;
    // The style order is cancelled cart, cancelled sale, selected, normal.
    if (l.CarrinhoCancelado)
      DesenharCaixa(c, b.Linha, 12, 1, vermelho, CorRgb(0xFFF1F1));
    else if (l.Cancelada)
      DesenharCaixa(c, b.Linha, 12, 0, SemCor, CorRgb(0xF3F4F6));
    else if (sel)
      DesenharCaixa(c, b.Linha, 12, 2, CorRgb(kAzul), CorRgb(0xDCEFFB));
    else
      DesenharCaixa(c, b.Linha, 12, 0, SemCor, CorRgb(0xF0F8FD));
    const int lx = b.Linha.Left + 12, rx = b.Linha.Right - 12, ty = b.Linha.Top + 8;
    DefinirFonte(c, 20, TEstiloFonte::Negrito,
                 l.CarrinhoCancelado ? vermelho
                 : l.Cancelada       ? CorRgb(0x9CA3AF)
                                     : CorRgb(0x1A1A1A));
    DesenharTexto(c, {rx - 160, ty, rx, ty + 28}, FormatarReais(l.Total), TAlinha::Direita, true);
    if (l.CarrinhoCancelado) {
      DefinirFonte(c, 13, TEstiloFonte::Semi, vermelho);
      DesenharTexto(c, {lx, ty, rx - 160, ty + 22}, "Cancelada no F8 · " + l.Hora, TAlinha::Esquerda, true);
      const TRect selo{lx, ty + 26, lx + 130, ty + 46};
      DesenharCaixa(c, selo, 6, 0, SemCor, vermelho);
      DefinirFonte(c, 11, TEstiloFonte::Negrito, CorRgb(0xFFFFFF));
      DesenharTexto(c, selo, "VENDA CANCELADA", TAlinha::Centro, true);
      botao(b.Voltar, "← Voltar pra tela", CorRgb(0xFFFFFF), vermelho);
      continue;
    }
    std::string titulo = "Venda " + std::to_string(l.Numero) + " · " + l.Hora;
    if (l.Cupom > 0)
      titulo += " · Cupom " + std::to_string(l.Cupom);
    DefinirFonte(c, 14, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
    DesenharTexto(c, {lx, ty, rx - 160, ty + 22}, titulo, TAlinha::Esquerda, true);
    if (l.Cancelada) {
      const TRect selo{lx, ty + 28, lx + 96, ty + 48};
      DesenharCaixa(c, selo, 6, 0, SemCor, CorRgb(0x9CA3AF));
      DefinirFonte(c, 11, TEstiloFonte::Negrito, CorRgb(0xFFFFFF));
      DesenharTexto(c, selo, "CANCELADA", TAlinha::Centro, true);
      continue;
    }
    int px = lx;
    if (!l.Entrega.empty()) {
      const TRect selo{lx, ty + 28, lx + 76, ty + 48};
      DesenharCaixa(c, selo, 6, 0, SemCor, CorRgb(0x059669));
      DefinirFonte(c, 11, TEstiloFonte::Negrito, CorRgb(0xFFFFFF));
      DesenharTexto(c, selo, "ENTREGA", TAlinha::Centro, true);
      px = selo.Right + 8;
    }
    DefinirFonte(c, 18, TEstiloFonte::Semi, CorRgb(0x1A1A1A));
    DesenharTexto(c, {px, ty + 26, rx, ty + 50}, l.Pagamento, TAlinha::Esquerda, true);
    if (!l.Entrega.empty()) {
      DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
      DesenharTexto(c, {px + LarguraTexto(c, l.Pagamento) + 8, ty + 30, rx, ty + 50}, l.Entrega, TAlinha::Esquerda,
                    true);
    }
    botao(b.Reimprimir, "Reimprimir", CorRgb(0xFFFFFF), CorRgb(kAzul));
    botao(b.Voltar, "←", CorRgb(0xFFFFFF), CorRgb(kAzul));
    // When no Nfce button was laid out, a status badge takes its place to the right of Voltar.
    if (b.Nfce.Right > b.Nfce.Left)
      botao(b.Nfce, "Emitir NFC-e", CorRgb(kAzul), CorRgb(0xFFFFFF));
    else {
      const bool autorizada = l.EstadoNfce == "autorizada";
      const TRect r{b.Voltar.Right + 8, b.Voltar.Top, b.Voltar.Right + 180, b.Voltar.Bottom};
      DesenharCaixa(c, r, 8, 0, SemCor, CorRgb(autorizada ? 0xDCFCE7 : 0xFEF9C3));
      DefinirFonte(c, 12, TEstiloFonte::Semi, CorRgb(autorizada ? 0x059669 : 0xB45309));
      DesenharTexto(c, r, autorizada ? "✓ Nota fiscal emitida" : "⏳ Nota em contingência", TAlinha::Centro, true);
    }
    botao(b.Cancelar, "Cancelar", CorRgb(0xFFF1F1), vermelho);
  }
  SoltarRecorte(c);
  // Shown when no row is laid out: an empty day, or a filter that matches nothing.
  if (g.Linhas.empty()) {
    DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(0x6B7280));
    DesenharTexto(c, {x0, g.Lista.Top + 20, x1, g.Lista.Top + 44},
                  Filtro.empty() ? "Nenhuma venda hoje." : "Nenhuma venda hoje com o cupom nº " + Filtro + ".",
                  TAlinha::Centro, true);
  }
  // Green for a success message, red otherwise.
  DefinirFonte(c, 13, TEstiloFonte::Semi, CorRgb(MensagemOk ? 0x007A55 : 0xE7000B));
  DesenharTexto(c, {x0, h - 76, x1, h - 52}, Mensagem, TAlinha::Centro, true);
  DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  DesenharTexto(c, {x0, h - 40, x1, h - 16},
                Filtro.empty() ? "Nº Busca o cupom    ↑ ↓ Escolher    Enter Reimprime    Esc Fecha"
                               : "Nº Busca o cupom    Enter Reimprime    F9 CPF na nota    Esc Limpa a busca",
                TAlinha::Esquerda, true);
}

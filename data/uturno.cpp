/*
 * Keeps one in-memory cash-register turn and mirrors it in local files. The turn file (one per
 * store in the session) records the turn; the queue folder gets one file per opening, movement,
 * aborted sale and closing. Callers must run CarregarTurno or AbrirTurno first: registering
 * movements, computing totals and closing all check turno.aberto. The closing figures are not kept
 * as running totals. They are rebuilt each time by rereading the queue's sales and movements and
 * filtering them by store, register number, opening time and turn id.
 */
#include "data/uturno.h"

#include "core/net/usessao.h"
#include "core/uacessoremoto.h"
#include "core/uconfig.h"
#include "core/uguid.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/ufila.h"
#include "platform/files.h"

#include <cmath>
#include <cstdio>
#include <set>

using json = TRegistroFila;

// The position of each name is the index CalcularEsperadoFechamento fills: 0 cash, 1 debit card, 2
// credit card, 3 voucher, 4 Pix.
const std::array<const char *, kQtdFormas> kFormasFechamento = {"Dinheiro", "Cartão Débito", "Cartão Crédito",
                                                                "Voucher", "Pix"};

namespace {

// The only writable copy of the turn; other files see it through the const reference Turno.
TTurno turno;

// Um registro lido: o objeto, ou nulo quando o arquivo não abre ou não é um objeto.
json LerJson(const std::string &caminho) {
  json o;
  // A return of 1 from LerRegistroFila is success; any other result yields a default-constructed
  // json, which callers reject with is_object or an id check.
  return LerRegistroFila(caminho, o) == 1 ? o : json();
}

// Writes atomically through plat::WriteFileAtomic. On failure the message names what was being
// saved (oque) plus the platform's reason. erro may be null.
bool Gravar(const std::string &caminho, const json &o, const char *oque, std::string *erro) {
  std::string motivo;
  if (plat::WriteFileAtomic(caminho, TextoRegistroFila(o), &motivo))
    return true;
  if (erro)
    *erro = std::string("Não consegui gravar ") + oque + " (" + motivo + ").";
  return false;
}

std::string CaminhoTurno() {
  // Depends on the store in the session at call time, so switching stores reads and writes a
  // different turn file.
  return PastaDados() + "turno-" + NomeParaArquivo(SessaoEmpresaId()) + ".json";
}

// O registro de abertura na fila, com os mesmos valores do arquivo do turno.
bool GravarAbertura(const std::string &id, const std::string &empresa, const std::string &vendedor,
                    double valorAbertura, const std::string &caixa, const std::string &abertoEm, std::string *erro) {
  json o;
  o["id"] = id;
  o["empresa_id"] = empresa;
  o["vendedor_id"] = vendedor;
  // Rounded to cents, like turno.valor_abertura in AbrirTurno, so the queue record and the turn
  // file carry the same value.
  o["valor_abertura"] = ArredondarCentavos(valorAbertura);
  o["caixa_numero"] = caixa;
  o["aparelho_id"] = Config().AparelhoId;
  o["aberto_em"] = abertoEm;
  return Gravar(PastaFila() + NomeAbertura(id), o, "a abertura do caixa", erro);
}

// Sem a abertura na fila o servidor nunca aceita os movimentos nem o fechamento do turno: quando ela falta
// (queda entre o arquivo do turno e a abertura, disco cheio), é refeita do arquivo do turno.
void GarantirAbertura(const json &arquivoTurno) {
  const std::string id = CampoTexto(arquivoTurno, "id");
  // It never overwrites an existing opening; only a missing one is rebuilt, and only when the turn
  // file has an id.
  if (id.empty() || plat::FileExists(PastaFila() + NomeAbertura(id)))
    return;
  // Older turn files may lack the seller or store; the current session fills the gap.
  std::string vendedor = CampoTexto(arquivoTurno, "vendedor_id");
  if (vendedor.empty())
    vendedor = SessaoVendedorId();
  std::string empresa = CampoTexto(arquivoTurno, "empresa_id");
  if (empresa.empty())
    empresa = SessaoEmpresaId();
  std::string erro;
  if (GravarAbertura(id, empresa, vendedor, CampoNumero(arquivoTurno, "valor_abertura"),
                     CampoTexto(arquivoTurno, "caixa"), CampoTexto(arquivoTurno, "aberto_em"), &erro))
    RegistrarEvento("abertura do caixa regravada na fila: " + id);
  else
    RegistrarErroFundo(erro);
}

// Uma venda da fila que é do turno aberto.
struct TVendaTurno {
  TVendaLida registro;
  bool cancelada = false;
};

// As vendas do turno: da fila e depois de "enviadas". Uma venda é do turno quando foi feita nesta loja, neste
// caixa e não antes da abertura. Cada client_ref conta uma vez: uma cópia que sobrou nas duas pastas (queda
// no meio da mudança para "enviadas") não soma em dobro.
std::vector<TVendaTurno> VendasDoTurno() {
  std::vector<TVendaTurno> vendas;
  const std::string empresa = SessaoEmpresaId();
  std::set<std::string> vistas;
  const std::string fila = PastaFila();
  // The queue is read before the sent folder, so when a sale exists in both, the queue copy is the
  // one kept.
  for (const std::string &pasta : {fila, PastaEnviadas(fila)}) {
    for (const std::string &nome : ListarFila(pasta, ".json")) {
      TVendaLida v = LerCamposVenda(LerJson(pasta + nome));
      if (!v.TemPedido)
        continue;
      // The timestamps are compared as text. That matches time order only while both use the same
      // fixed-width UTC format.
      if (v.CriadoEm < turno.aberto_em || v.Caixa != turno.caixa || v.EmpresaId != empresa)
        continue;
      std::string ref = v.ClientRef;
      // With no client_ref, the file name minus ".json" (5 characters) becomes the key; for
      // example "abc.json" gives "abc".
      if (ref.empty())
        ref = nome.substr(0, nome.size() - 5);
      if (!vistas.insert(ref).second)
        continue;
      const bool cancelada = v.Cancelada();
      vendas.push_back({std::move(v), cancelada});
    }
  }
  return vendas;
}

// Os movimentos do turno aberto, na ordem dos nomes; inclusive os já enviados (com ".ok" ao lado).
std::vector<json> MovimentosDoTurno() {
  std::vector<json> movs;
  const std::string fila = PastaFila();
  for (const std::string &nome : ListarFila(fila, ".mov")) {
    json m = LerJson(fila + nome);
    // Movements are matched only by turn id; store and register are not checked here.
    if (m.is_object() && CampoTexto(m, "caixa_sessao_id") == turno.id)
      movs.push_back(std::move(m));
  }
  return movs;
}

} // namespace

const TTurno &Turno = turno;

std::string NomeAbertura(const std::string &turnoId) {
  return "abertura-" + NomeParaArquivo(turnoId) + ".abre";
}

std::string NomeFechamento(const std::string &turnoId) {
  return "fechamento-" + NomeParaArquivo(turnoId) + ".fecha";
}

std::string UtcParaIso(plat::TDateTime utc) {
  const plat::DateTimeParts p = plat::DecodeDateTime(utc);
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
  return s;
}

std::string AgoraUtcIso() {
  return UtcParaIso(AgoraServidorUtc());
}

bool IsoParaUtc(std::string_view texto, plat::TDateTime &utc) {
  // The six fields need indexes 0 to 18, so at least 19 characters are required. Only the digits
  // are checked; the separator positions may hold any character.
  if (texto.size() <= 18)
    return false;
  auto campo = [&](size_t inicio, size_t tamanho, int &valor) {
    valor = 0;
    for (size_t i = inicio; i < inicio + tamanho; ++i) {
      if (texto[i] < '0' || texto[i] > '9')
        return false;
      valor = valor * 10 + (texto[i] - '0');
    }
    return true;
  };
  int ano, mes, dia, hora, min, seg;
  if (!campo(0, 4, ano) || !campo(5, 2, mes) || !campo(8, 2, dia) || !campo(11, 2, hora) || !campo(14, 2, min) ||
      !campo(17, 2, seg))
    return false;
  // The table allows February 29. The leap-year test then rejects it in years divisible by 4 and
  // by 100 but not by 400.
  static constexpr int kDiasMes[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  if (ano < 1 || mes < 1 || mes > 12 || dia < 1 || dia > kDiasMes[mes - 1] || (mes == 2 && dia == 29 && !bissexto) ||
      hora > 23 || min > 59 || seg > 59)
    return false;
  utc = plat::EncodeDateTime(ano, mes, dia, hora, min, seg);
  return true;
}

plat::TDateTime IsoParaData(std::string_view texto) {
  plat::TDateTime utc = 0;
  // Adds the local offset to turn UTC into local time. Unparsable text falls back to the
  // server-corrected current time instead of failing.
  return IsoParaUtc(texto, utc) ? utc + plat::LocalUtcOffset() : AgoraServidor();
}

std::string LerNumeroCaixa() {
  std::string s;
  if (!plat::ReadFile(PastaDados() + "caixa.txt", s))
    return "";
  // Only the first line counts, trimmed, matching the single line plus newline that
  // GravarNumeroCaixa writes.
  const auto fim = s.find_first_of("\r\n");
  return Aparar(fim == std::string::npos ? s : s.substr(0, fim));
}

TRecusaNumeroCaixa ConferirNumeroCaixa(const std::string &numero) {
  if (numero.empty())
    return TRecusaNumeroCaixa::Vazio;
  // The length is counted in characters, so a 20-character number made of multi-byte letters still
  // passes.
  if (ContarCaracteres(numero) > kMaxCaracteresNumeroCaixa)
    return TRecusaNumeroCaixa::Longo;
  // Caractere a caractere, como a tela os recebe do teclado: um byte solto não forma caractere.
  if (SanearUtf8(numero) != numero)
    return TRecusaNumeroCaixa::NaoImprimivel;
  for (std::size_t i = 0; i < numero.size();) {
    std::size_t fim = i + 1;
    // Continuation bytes have 10 as their top bits. For example, in the two bytes of "é", 0xA9 &
    // 0xC0 == 0x80, so both bytes go to CaractereImprimivel as one character.
    while (fim < numero.size() && (static_cast<unsigned char>(numero[fim]) & 0xC0) == 0x80)
      ++fim;
    if (!CaractereImprimivel(std::string_view(numero).substr(i, fim - i)))
      return TRecusaNumeroCaixa::NaoImprimivel;
    i = fim;
  }
  return TRecusaNumeroCaixa::Nenhuma;
}

bool GravarNumeroCaixa(const std::string &numero, std::string *erro) {
  std::string motivo;
  if (plat::WriteFileAtomic(PastaDados() + "caixa.txt", Aparar(numero) + "\n", &motivo))
    return true;
  if (erro)
    *erro = "Não consegui gravar o número do caixa (" + motivo + ").";
  return false;
}

bool CarregarTurno() {
  // aberto is cleared first so every early return leaves no open turn. Only a missing or
  // non-object file also wipes id, time, value and register.
  turno.aberto = false;
  const json arq = LerJson(CaminhoTurno());
  if (!arq.is_object()) {
    // Sem arquivo desta loja: nada do turno de outra loja ou de outra sessão fica para trás.
    turno = TTurno{};
    return false;
  }
  auto fechado = arq.find("fechado");
  // Only a boolean true closes the turn; any other value of "fechado" is ignored.
  if (fechado != arq.end() && fechado->is_boolean() && fechado->get<bool>())
    return false;
  turno.id = CampoTexto(arq, "id");
  turno.aberto_em = CampoTexto(arq, "aberto_em");
  turno.valor_abertura = CampoNumero(arq, "valor_abertura");
  turno.caixa = CampoTexto(arq, "caixa");
  if (turno.id.empty())
    return false;
  // O fechamento já está na fila (queda antes de o arquivo do turno virar fechado): o turno acabou.
  if (plat::FileExists(PastaFila() + NomeFechamento(turno.id)))
    return false;
  GarantirAbertura(arq);
  turno.aberto = true;
  return true;
}

bool GravarTurno(bool fechado, std::string *erro) {
  json o;
  o["id"] = turno.id;
  o["aberto_em"] = turno.aberto_em;
  o["valor_abertura"] = turno.valor_abertura;
  o["caixa"] = turno.caixa;
  o["empresa_id"] = SessaoEmpresaId();
  o["vendedor_id"] = SessaoVendedorId();
  o["fechado"] = fechado;
  return Gravar(CaminhoTurno(), o, "o turno do caixa", erro);
}

bool AbrirTurno(const std::string &caixa, double valorAbertura, std::string *erro) {
  if (erro)
    erro->clear();
  if (SessaoEmpresaId().empty()) {
    if (erro)
      *erro = "Nenhuma loja na sessão: entre de novo.";
    return false;
  }
  // The snapshot restores memory when the turn file fails, so memory never shows a turn the disk
  // lacks.
  const TTurno antes = turno;
  turno.id = NovoGuid();
  turno.aberto_em = AgoraUtcIso();
  turno.valor_abertura = ArredondarCentavos(valorAbertura);
  turno.caixa = caixa;
  turno.aberto = true;
  // O arquivo do turno antes da abertura: uma queda no meio deixa o turno, e CarregarTurno refaz a abertura.
  if (!GravarTurno(false, erro)) {
    turno = antes;
    return false;
  }
  std::string motivo;
  // A failed opening record does not undo the turn. The function still returns true with erro
  // filled, and GarantirAbertura rebuilds the record later.
  if (!GravarAbertura(turno.id, SessaoEmpresaId(), SessaoVendedorId(), turno.valor_abertura, turno.caixa,
                      turno.aberto_em, &motivo)) {
    RegistrarErroFundo(motivo);
    if (erro)
      *erro = motivo;
  }
  return true;
}

bool RegistrarMovimento(const std::string &tipo, const std::string &motivo, double valor, std::string *erro) {
  // A new GUID per call means each call creates a separate movement file.
  return RegistrarMovimentoComId(NovoGuid(), tipo, motivo, valor, erro);
}

bool RegistrarMovimentoComId(const std::string &id, const std::string &tipo, const std::string &motivo, double valor,
                             std::string *erro) {
  if (!turno.aberto) {
    if (erro)
      *erro = "Nenhum caixa aberto: o movimento não foi registrado.";
    return false;
  }
  json o;
  o["id"] = id;
  o["empresa_id"] = SessaoEmpresaId();
  o["caixa_sessao_id"] = turno.id;
  o["tipo"] = tipo;
  o["valor"] = ArredondarCentavos(valor);
  o["motivo"] = motivo;
  o["criado_em"] = AgoraUtcIso();
  // The file name is just the id plus ".mov", so writing again with the same id replaces the file
  // instead of adding one.
  return Gravar(PastaFila() + id + ".mov", o, "o movimento do caixa", erro);
}

bool RegistrarAborto(const std::string &resumo, double valor, std::string *erro) {
  const std::string id = NovoGuid();
  json o;
  o["id"] = id;
  o["empresa_id"] = SessaoEmpresaId();
  o["caixa_sessao_id"] = turno.id;
  o["resumo"] = resumo;
  o["valor"] = ArredondarCentavos(valor);
  o["criado_em"] = AgoraUtcIso();
  return Gravar(PastaFila() + id + ".aborta", o, "o registro do cupom cancelado", erro);
}

void CalcularEsperadoFechamento(TValoresFormas &esperado, double &fiado, double &total, int &quantidade) {
  // All outputs are zeroed first, so a closed turn reports zeros, not stale values.
  esperado.fill(0);
  fiado = 0;
  total = 0;
  quantidade = 0;
  if (!turno.aberto)
    return;
  for (const TVendaTurno &v : VendasDoTurno()) {
    if (v.cancelada)
      continue;
    ++quantidade;
    for (const TPagamentoLido &pg : v.registro.Pagamentos) {
      const double valor = pg.Valor;
      total += valor;
      // Cartão de tipo que o caixa não grava conta como débito.
      if (pg.Forma.Cartao)
        esperado[pg.Forma.Tipo == TFormaPagamento::Credito ? 2 : 1] += valor;
      else if (pg.Forma.Tipo == TFormaPagamento::Dinheiro)
        esperado[0] += valor;
      else if (pg.Forma.Tipo == TFormaPagamento::Voucher)
        esperado[3] += valor;
      else if (pg.Forma.Tipo == TFormaPagamento::Pix)
        esperado[4] += valor;
      else if (pg.Forma.Tipo && FormaFiado(*pg.Forma.Tipo))
        fiado += valor;
    }
  }
  for (const json &m : MovimentosDoTurno()) {
    const std::string tipo = CampoTexto(m, "tipo");
    // Only cash moves with movements: reforço adds, sangria/despesa/estorno subtract, and
    // cancellation types are ignored. Example: opening 100, cash sales 50, sangria 30 gives
    // esperado[0] = 120.
    if (tipo == "reforco")
      esperado[0] += CampoNumero(m, "valor");
    else if (tipo == "sangria" || tipo == "despesa" || tipo == "estorno")
      esperado[0] -= CampoNumero(m, "valor");
  }
  // The opening amount goes only into cash, and rounding happens once at the end, so the sums add
  // up unrounded.
  esperado[0] += turno.valor_abertura;
  for (double &e : esperado)
    e = ArredondarCentavos(e);
  fiado = ArredondarCentavos(fiado);
  total = ArredondarCentavos(total);
}

void CalcularResumoTurno(TResumoTurno &r) {
  r = TResumoTurno{};
  if (!turno.aberto)
    return;
  for (const TVendaTurno &v : VendasDoTurno()) {
    if (!v.cancelada)
      ++r.vendas;
    // Canceled sales are not skipped here, unlike the vendas count above.
    for (const TPagamentoLido &pg : v.registro.Pagamentos)
      if (pg.Forma.Tipo == TFormaPagamento::Dinheiro)
        r.vendas_dinheiro += pg.Valor;
    if (v.registro.NfceEmitida()) {
      ++r.notas_emitidas;
      r.total_notas += v.registro.Total;
    }
  }
  for (const json &m : MovimentosDoTurno()) {
    const std::string tipo = CampoTexto(m, "tipo");
    const double valor = CampoNumero(m, "valor");
    // soma selects the field to add to. Unknown types give nullptr, and only these four types
    // enter the movimentos list.
    double *soma = tipo == "reforco"   ? &r.reforcos
                   : tipo == "sangria" ? &r.sangrias
                   : tipo == "despesa" ? &r.despesas
                   : tipo == "estorno" ? &r.estornos
                                       : nullptr;
    if (soma) {
      *soma += valor;
      r.movimentos.push_back({tipo, Aparar(CampoTexto(m, "motivo")), IsoParaData(CampoTexto(m, "criado_em")), valor});
    } else if (tipo == "cancelamento_item") {
      ++r.itens_cancelados;
      r.valor_itens_cancelados += valor;
    } else if (tipo == "cancelamento_venda") {
      ++r.vendas_canceladas;
      r.valor_vendas_canceladas += valor;
    }
  }
  for (double *d : {&r.vendas_dinheiro, &r.reforcos, &r.sangrias, &r.despesas, &r.estornos, &r.valor_itens_cancelados,
                    &r.valor_vendas_canceladas, &r.total_notas})
    *d = ArredondarCentavos(*d);
}

bool FecharTurno(const TValoresFormas &informado, const TValoresFormas &esperado, std::string *erro) {
  if (erro)
    erro->clear();
  if (!turno.aberto) {
    if (erro)
      *erro = "Nenhum caixa aberto para fechar.";
    return false;
  }
  // Um fechamento sem a abertura na fila nunca seria aceito: refaz a abertura antes, se faltar.
  const json arq = LerJson(CaminhoTurno());
  // The opening is rebuilt only when the file on disk belongs to the turn in memory, so another
  // turn's data is never used.
  if (CampoTexto(arq, "id") == turno.id)
    GarantirAbertura(arq);

  json linhas = json::array();
  double somaEsperado = 0, somaInformado = 0;
  for (int i = 0; i < kQtdFormas; ++i) {
    json l;
    l["forma"] = kFormasFechamento[size_t(i)];
    l["esperado"] = esperado[size_t(i)];
    l["informado"] = informado[size_t(i)];
    // Each form line records the expected and counted amounts and their difference; for example,
    // informado 115 against esperado 120 gives -5.
    l["diferenca"] = ArredondarCentavos(informado[size_t(i)] - esperado[size_t(i)]);
    linhas.push_back(std::move(l));
    somaEsperado += esperado[size_t(i)];
    somaInformado += informado[size_t(i)];
  }
  json obs;
  obs["linhas"] = std::move(linhas);
  json o;
  o["caixa_sessao_id"] = turno.id;
  o["fechado_em"] = AgoraUtcIso();
  o["valor_fechamento_esperado"] = ArredondarCentavos(somaEsperado);
  o["valor_fechamento_informado"] = ArredondarCentavos(somaInformado);
  // The per-form lines go in as one JSON string. The replace error handler keeps invalid UTF-8 in
  // the names from throwing during dump.
  o["observacao_fechamento"] = obs.dump(-1, ' ', false, json::error_handler_t::replace);
  // If the closing record cannot be written, the turn stays open and nothing else changes.
  if (!Gravar(PastaFila() + NomeFechamento(turno.id), o, "o fechamento do caixa", erro))
    return false;
  // Com o fechamento na fila o turno acabou, mesmo que o arquivo do turno não grave agora: CarregarTurno
  // vê o fechamento e não reabre o turno.
  std::string motivo;
  if (!GravarTurno(true, &motivo))
    RegistrarErroFundo(motivo);
  // The turn is closed in memory even when the turn file failed, because the closing record in the
  // queue already ends it for CarregarTurno.
  turno.aberto = false;
  return true;
}

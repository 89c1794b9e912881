/*
 * Stands in for the fiscal-document service. Routes look up the caller's order and either return
 * the note already stored for it or build a new one. A new note gets a 44-digit key and an XML, is
 * saved in nfce_notas, and the order's nfce_status is updated. What each new emission yields comes
 * from a mutex-guarded queue that ArmarFiscal fills and ProximaJogada drains, one entry per
 * emission; with the queue empty, every emission is authorized. Impressao builds the receipt data
 * from the company and order-item rows, and both emission routes and the reprint route share it.
 */
#include "backend/ufiscal.h"

#include "backend/urotas.h"
#include "backend/utempo.h"

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace backend {

using nlohmann::json;

namespace {

// O que a SEFAZ responde a uma emissão armada.
struct TJogada {
  // Default mode, so a default-constructed TJogada (what an empty queue yields) means an
  // authorized note.
  std::string modo = "autorizada";
  std::string mensagem;
  // Tag-to-text replacements that TrocarCampo applies to the final XML, whether that XML was built
  // here or taken from xml.
  json campos = json::object();
  // When non-empty, this is used in place of the XML MontarXml would build.
  std::string xml;
};

struct TArmadas {
  std::mutex trava;
  std::deque<TJogada> fila;
};
// The function-local static creates the queue on first use and shares it with every request
// thread; every access takes trava.
TArmadas &Armadas() {
  static TArmadas a;
  return a;
}

// Pops the front armed answer under the lock; each call consumes at most one, so N armed copies
// cover the next N emissions that get this far.
TJogada ProximaJogada() {
  auto &a = Armadas();
  std::lock_guard<std::mutex> g(a.trava);
  if (a.fila.empty())
    return {};
  TJogada j = a.fila.front();
  a.fila.pop_front();
  return j;
}

// Reads a body field as text: strings as they are, other non-null values as their JSON text (5
// becomes "5"); a missing key, null or a non-object body gives "".
std::string TextoDe(const json &o, const char *chave) {
  if (!o.is_object() || !o.contains(chave))
    return "";
  const json &v = o[chave];
  if (v.is_string())
    return v.get<std::string>();
  return v.is_null() ? "" : v.dump();
}

std::string Str(const json &v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Keeps only ASCII digits, e.g. "12.345-6" becomes "123456".
std::string SoDigitos(const std::string &s) {
  std::string r;
  for (char c : s)
    if (c >= '0' && c <= '9')
      r += c;
  return r;
}

// A hora de Brasília do relógio do substituto: "aaaa-mm-ddThh:nn:ss-03:00" e "aamm".
void HoraBrasilia(std::string &iso, std::string &aamm) {
  // Subtracts three hours from the UTC seconds and then formats with gmtime_r, so the fields are a
  // fixed -03:00 wall clock with no daylight-saving rule.
  const std::time_t t = std::time_t(AgoraUs() / 1000000) - 3 * 3600;
  std::tm p{};
  gmtime_r(&t, &p);
  char b[96];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d-03:00", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                p.tm_hour, p.tm_min, p.tm_sec);
  iso = b;
  // Two-digit year and month, the aamm block of the access key.
  std::snprintf(b, sizeof b, "%02d%02d", p.tm_year % 100, p.tm_mon + 1);
  aamm = b;
}

// Maps six state abbreviations to their two-digit codes; any other value, including "", falls back
// to "35".
std::string CodigoUf(const std::string &uf) {
  static const std::pair<const char *, const char *> ufs[] = {{"SP", "35"}, {"RJ", "33"}, {"MG", "31"},
                                                              {"PR", "41"}, {"SC", "42"}, {"RS", "43"}};
  for (const auto &[sigla, codigo] : ufs)
    if (uf == sigla)
      return codigo;
  return "35";
}

// Troca o texto de um elemento (ou o elemento inteiro, quando o valor começa com "<"); o primeiro com o nome.
void TrocarCampo(std::string &xml, const std::string &tag, const std::string &valor) {
  // Only the first opening tag and the first closing tag after it count; if either is missing the
  // XML is left unchanged. Example: on "<a>x</a>", the value "y" gives "<a>y</a>" and the value
  // "<b/>" gives "<b/>".
  const std::string abre = "<" + tag + ">", fecha = "</" + tag + ">";
  const size_t a = xml.find(abre);
  if (a == std::string::npos)
    return;
  const size_t f = xml.find(fecha, a);
  if (f == std::string::npos)
    return;
  if (!valor.empty() && valor[0] == '<')
    xml.replace(a, f + fecha.size() - a, valor);
  else
    xml.replace(a + abre.size(), f - a - abre.size(), valor);
}

struct TNota {
  std::string status, mensagem, chave, xml, consumidor;
};

// cUF is the key's first two characters and cNF its eight characters from index 35, where Emitir
// puts the pseudo-random code, so chave must be the full 44-digit key.
std::string MontarXml(const std::string &chave, int numero, bool contingencia, const std::string &agora,
                      const std::string &total) {
  const std::string tpEmis = contingencia ? "9" : "1";
  char nnf[16];
  std::snprintf(nnf, sizeof nnf, "%d", numero);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe" + chave +
                  "\" versao=\"4.00\"><ide><cUF>" + chave.substr(0, 2) + "</cUF><cNF>" + chave.substr(35, 8) +
                  "</cNF><mod>65</mod><serie>1</serie><nNF>" + nnf + "</nNF><dhEmi>" + agora + "</dhEmi><tpEmis>" +
                  tpEmis + "</tpEmis><tpAmb>2</tpAmb></ide><total><ICMSTot><vNF>" + total +
                  "</vNF></ICMSTot></total><infAdic><infCpl>Tributos aproximados &amp; Lei 12.741/2012</infCpl>"
                  "</infAdic></infNFe><infNFeSupl><qrCode><![CDATA[https://www.homologacao.nfce.fazenda.sp.gov.br/"
                  "qrcode?p=" +
                  chave +
                  "|2|2|1|3A9F0C1D2E3B4A5C6D7E8F9A0B1C2D3E4F5A6B7C]]></qrCode><urlChave>"
                  "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl></NFe>";
  // Only a non-contingency note gets the protocol block with cStat 100. The protocol number is
  // "1352500" plus numero in eight digits, so numero 7 gives "135250000000007".
  if (!contingencia) {
    char prot[40];
    std::snprintf(prot, sizeof prot, "1352500%08d", numero);
    x += "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" + chave + "</chNFe><dhRecbto>" + agora +
         "</dhRecbto><nProt>" + prot + "</nProt><cStat>100</cStat></infProt></protNFe>";
  }
  return x + "</nfeProc>";
}

// Receipt payload: company header, payment method (default "Dinheiro"), consumer document, total,
// items in insertion order, and the XML. With no company row the header fields stay "".
json Impressao(TBanco &banco, const json &pedido, const TNota &nota) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT nome, nome_fantasia, cpf_cnpj, logradouro, numero, bairro, cidade, uf FROM empresas "
                 "WHERE id = ?",
                 {pedido["empresa_id"]}, &ls, nullptr);
  json imp = {{"empresaNome", ""}, {"empresaCnpj", ""}, {"empresaEndereco", ""}};
  if (!ls.empty()) {
    const TLinha &e = ls[0];
    // The trade name wins over the legal name when present.
    imp["empresaNome"] = Str(e[1]).empty() ? Str(e[0]) : Str(e[1]);
    imp["empresaCnpj"] = Str(e[2]);
    // The address is logradouro, then ", numero", " - bairro", and " - cidade" followed by "/uf"
    // only when cidade is present; empty parts are skipped.
    std::string end = Str(e[3]);
    if (!Str(e[4]).empty())
      end += ", " + Str(e[4]);
    if (!Str(e[5]).empty())
      end += " - " + Str(e[5]);
    if (!Str(e[6]).empty())
      end += " - " + Str(e[6]) + (Str(e[7]).empty() ? "" : "/" + Str(e[7]));
    imp["empresaEndereco"] = end;
  }
  imp["formaPagamento"] = Str(pedido["forma_pagamento"]).empty() ? "Dinheiro" : Str(pedido["forma_pagamento"]);
  imp["consumidorDoc"] = nota.consumidor;
  // Non-numeric totals, quantities and prices become 0 instead of passing through.
  imp["total"] = pedido["total"].is_number() ? pedido["total"] : json(0);
  json itens = json::array();
  ls.clear();
  banco.Executar("SELECT nome, quantidade, preco FROM pedido_itens WHERE pedido_id = ? ORDER BY rowid", {pedido["id"]},
                 &ls, nullptr);
  for (const TLinha &l : ls)
    itens.push_back({{"nome", Str(l[0])},
                     {"quantidade", l[1].is_number() ? l[1] : json(0)},
                     {"valorUnitario", l[2].is_number() ? l[2] : json(0)}});
  imp["itens"] = itens;
  imp["xml"] = nota.xml;
  return imp;
}

// O pedido da loja de quem chama, ou nulo.
json PedidoDaLoja(TChamada &c, const std::string &pedidoId) {
  std::vector<TLinha> ls;
  c.banco.Executar("SELECT id, empresa_id, forma_pagamento, total, cliente_cpf_cnpj FROM pedidos WHERE id = ?",
                   {pedidoId}, &ls, nullptr);
  // Returns null both when the order does not exist and when it belongs to a company other than
  // the caller's, so Emitir answers 404 in either case.
  if (ls.empty() || Str(ls[0][1]) != EmpresaDoUsuario(c.banco, c.ctx.usuarioId))
    return nullptr;
  return {{"id", ls[0][0]},
          {"empresa_id", ls[0][1]},
          {"forma_pagamento", ls[0][2]},
          {"total", ls[0][3]},
          {"cliente_cpf_cnpj", ls[0][4]}};
}

// Fills nota from the stored row for the order, leaving nota.mensagem unset; returns false when
// the order has no note.
bool NotaGuardada(TBanco &banco, const std::string &pedidoId, TNota &nota) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT status, chave, xml, consumidor_doc FROM nfce_notas WHERE pedido_id = ?", {pedidoId}, &ls,
                 nullptr);
  if (ls.empty())
    return false;
  nota.status = Str(ls[0][0]);
  nota.chave = Str(ls[0][1]);
  nota.xml = Str(ls[0][2]);
  nota.consumidor = Str(ls[0][3]);
  return true;
}

// Emits the note for the body's pedidoId. With comDocumento, the consumer document comes from the
// body's cpfCnpj instead of the order's cliente_cpf_cnpj.
TRespostaRota Emitir(TChamada &c, bool comDocumento) {
  const std::string pedidoId = TextoDe(c.corpo, "pedidoId");
  const json pedido = PedidoDaLoja(c, pedidoId);
  if (pedido.is_null())
    return {404, {{"nfceStatus", "erro"}, {"mensagem", "Pedido não encontrado nesta loja."}, {"chaveAcesso", ""}}};
  TNota nota;
  // A stored note is returned before the queue is touched, so a repeated emission consumes no
  // armed answer and gets the same key and status.
  if (NotaGuardada(c.banco, pedidoId, nota))
    return {200,
            {{"nfceStatus", nota.status},
             {"mensagem", ""},
             {"chaveAcesso", nota.chave},
             {"nfcePrint", Impressao(c.banco, pedido, nota)}}};

  const TJogada jogada = ProximaJogada();
  // A rejection stores no note, only the order status, so the next emission for the same order
  // draws from the queue again.
  if (jogada.modo == "rejeitada") {
    c.banco.Executar("UPDATE pedidos SET nfce_status = 'rejeitada' WHERE id = ?", {pedidoId}, nullptr, nullptr);
    return {200,
            {{"nfceStatus", "rejeitada"},
             {"mensagem", jogada.mensagem.empty() ? "Rejeição 778: NCM inexistente." : jogada.mensagem},
             {"chaveAcesso", ""}}};
  }
  const bool contingencia = jogada.modo == "contingencia";
  nota.status = contingencia ? "contingencia" : "autorizada";
  nota.consumidor = comDocumento ? SoDigitos(TextoDe(c.corpo, "cpfCnpj")) : SoDigitos(Str(pedido["cliente_cpf_cnpj"]));

  std::vector<TLinha> ls;
  // Numbers run per company: the highest stored numero plus one, or 1 for the first note.
  c.banco.Executar("SELECT COALESCE(MAX(numero), 0) + 1 FROM nfce_notas WHERE empresa_id = ?", {pedido["empresa_id"]},
                   &ls, nullptr);
  const int numero = ls.empty() || !ls[0][0].is_number() ? 1 : ls[0][0].get<int>();
  ls.clear();
  c.banco.Executar("SELECT cpf_cnpj, uf FROM empresas WHERE id = ?", {pedido["empresa_id"]}, &ls, nullptr);
  std::string cnpj = ls.empty() ? "" : SoDigitos(Str(ls[0][0]));
  // Left-pads with zeros to 14 digits or keeps the first 14, so the CNPJ block is always 14 wide;
  // e.g. "123456789" becomes "00000123456789".
  cnpj = std::string(cnpj.size() < 14 ? 14 - cnpj.size() : 0, '0') + cnpj.substr(0, 14);
  std::string agora, aamm;
  HoraBrasilia(agora, aamm);
  char meio[64];
  // Model 65, series 001, numero in nine digits, emission type 1 or 9, then an eight-digit code;
  // for numero 1 the code is (7919 + 12345678) % 100000000 = 12353597. With the state code, aamm
  // and CNPJ this makes 43 digits.
  std::snprintf(meio, sizeof meio, "65001%09d%s%08d", numero, contingencia ? "9" : "1",
                (numero * 7919 + 12345678) % 100000000);
  std::string chave = CodigoUf(ls.empty() ? "" : Str(ls[0][1])) + aamm + cnpj + meio;
  // Appends the modulo-11 check digit over those 43 digits, completing the 44-digit key.
  chave += char('0' + DigitoChave(chave));
  char total[32];
  std::snprintf(total, sizeof total, "%.2f", pedido["total"].is_number() ? pedido["total"].get<double>() : 0.0);

  nota.chave = chave;
  nota.xml = jogada.xml.empty() ? MontarXml(chave, numero, contingencia, agora, total) : jogada.xml;
  // Field overrides also run on a custom XML; a non-string value becomes "" through Str.
  for (const auto &[tag, valor] : jogada.campos.items())
    TrocarCampo(nota.xml, tag, Str(valor));
  // The row id is 32 random hex characters generated by SQLite.
  c.banco.Executar("INSERT INTO nfce_notas (id, empresa_id, pedido_id, numero, chave, status, xml, consumidor_doc) "
                   "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?, ?)",
                   {pedido["empresa_id"], pedidoId, numero, chave, nota.status, nota.xml, nota.consumidor}, nullptr,
                   nullptr);
  c.banco.Executar("UPDATE pedidos SET nfce_status = ? WHERE id = ?", {nota.status, pedidoId}, nullptr, nullptr);

  json r = {{"nfceStatus", nota.status}, {"mensagem", jogada.mensagem}, {"chaveAcesso", chave}};
  // semImpressao still stores the note but leaves nfcePrint out of the response.
  if (jogada.modo != "semImpressao")
    r["nfcePrint"] = Impressao(c.banco, pedido, nota);
  return {200, r};
}

} // namespace

// Weights run from 2 to 9 starting at the rightmost digit, then restart at 2. A remainder of 0 or
// 1 gives 0, otherwise the digit is 11 minus the remainder. Example: for "12", 2×2 + 1×3 = 7, the
// remainder is 7, and the digit is 4.
int DigitoChave(const std::string &chave43) {
  int soma = 0, peso = 2;
  for (auto it = chave43.rbegin(); it != chave43.rend(); ++it) {
    soma += (*it - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

// An empty or non-object body clears the queue and succeeds; an unknown modo fails with the reason
// in erro and arms nothing.
bool ArmarFiscal(const json &corpo, std::string &erro) {
  if (!corpo.is_object() || corpo.empty()) {
    LimparFiscal();
    return true;
  }
  TJogada j;
  j.modo = corpo.value("modo", std::string("autorizada"));
  if (j.modo != "autorizada" && j.modo != "contingencia" && j.modo != "rejeitada" && j.modo != "semImpressao") {
    erro = "modo desconhecido: " + j.modo;
    return false;
  }
  j.mensagem = corpo.value("mensagem", std::string());
  if (corpo.contains("campos") && corpo["campos"].is_object())
    j.campos = corpo["campos"];
  j.xml = corpo.value("xml", std::string());
  // Queues vezes copies of the same answer; zero or a negative count adds none.
  const int vezes = corpo.value("vezes", 1);
  auto &a = Armadas();
  std::lock_guard<std::mutex> g(a.trava);
  for (int i = 0; i < vezes; ++i)
    a.fila.push_back(j);
  return true;
}

void LimparFiscal() {
  auto &a = Armadas();
  std::lock_guard<std::mutex> g(a.trava);
  a.fila.clear();
}

void RegistrarFiscal() {
  // The store is ready when fiscal_pronto is true or a non-zero number; a missing company row
  // means not ready.
  RegistrarApi("GET", "/api/pdv/fiscal-pronto", [](TChamada &c) {
    std::vector<TLinha> ls;
    c.banco.Executar("SELECT fiscal_pronto FROM empresas WHERE id = ?", {EmpresaDoUsuario(c.banco, c.ctx.usuarioId)},
                     &ls, nullptr);
    const bool pronto = !ls.empty() && ((ls[0][0].is_boolean() && ls[0][0].get<bool>()) ||
                                        (ls[0][0].is_number() && ls[0][0].get<double>() != 0));
    return TRespostaRota{200, {{"ok", true}, {"pronto", pronto}}};
  });
  RegistrarApi("POST", "/api/fiscal/emitir", [](TChamada &c) { return Emitir(c, false); });
  RegistrarApi("POST", "/api/fiscal/cpf-na-nota", [](TChamada &c) { return Emitir(c, true); });
  // Reprints the stored note's receipt whatever its status and never emits; a missing order or
  // note answers ok false with status 200.
  RegistrarApi("POST", "/api/fiscal/cupom", [](TChamada &c) {
    const std::string pedidoId = TextoDe(c.corpo, "pedidoId");
    const json pedido = PedidoDaLoja(c, pedidoId);
    TNota nota;
    if (pedido.is_null() || !NotaGuardada(c.banco, pedidoId, nota))
      return TRespostaRota{200, {{"ok", false}, {"erro", "Esta venda não tem nota fiscal autorizada."}}};
    return TRespostaRota{200, {{"ok", true}, {"nfcePrint", Impressao(c.banco, pedido, nota)}}};
  });
}

} // namespace backend

/*
 * Talks to the fiscal service for the register. It keeps a per-company flag saying whether the
 * store can issue notes, posts emission and reprint requests, and turns the reply's "nfcePrint"
 * object and its embedded XML into receipt data. AtualizarFiscalPronto writes the per-company flag
 * file that LerFiscalPronto reads, so a read before any successful update gives -1. EmitirNfce and
 * BuscarCupomFiscal both go through PostarFiscal, parse the body, and hand "nfcePrint" to
 * LerImpressaoNfce, whose ok depends on finding a 44-digit key. The XML helpers use plain
 * substring search, not a parser.
 */
#include "data/ufiscal.h"

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/files.h"

#include <charconv>

using nlohmann::json;

namespace {

// Returned for every call PostarFiscal could not complete, whatever the cause, so the cashier
// always reads that the sale is saved and the note can be issued later.
const char *const kSemConexaoFiscal =
    "Sem conexão com o servidor fiscal. A venda está salva — emita a nota depois em Vendas do Dia (F9).";
const char *const kNaoEmitida = "A nota não foi emitida.";

// There is one file per company inside the data folder, so a session for one company never reads
// another store's flag.
std::string ArquivoFiscalPronto(const std::string &empresa) {
  return PastaDados() + "fiscal-pronto-" + NomeParaArquivo(empresa) + ".txt";
}

// Texto de uma chave (ausente, nula ou de outro tipo: vazio).
std::string Texto(const json &o, const char *chave) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any JSON number, integer or floating, is read as a double; an absent or non-numeric value yields
// 0.
double Numero(const json &o, const char *chave) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

} // namespace

// ---- prontidão ----

void AtualizarFiscalPronto() {
  const std::string empresa = SessaoEmpresaId();
  // Without a company in the session there is no file to name, so nothing is asked or written.
  if (empresa.empty())
    return;
  std::string resposta, erro;
  int status = 0;
  // A failed call or any status other than 200 leaves the previous flag file untouched.
  if (!ChamarApi("GET", TCaminho::Api("pdv/fiscal-pronto").Texto(), "", 6000, resposta, status, erro) || status != 200)
    return;
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_object())
    return;
  // Only a reply with a boolean ok set to true is trusted. After that, pronto counts as ready only
  // when it is the boolean true, so a missing or non-boolean pronto writes 0.
  const auto ok = j.find("ok");
  if (ok == j.end() || !ok->is_boolean() || !ok->get<bool>())
    return;
  const auto pronto = j.find("pronto");
  const bool sim = pronto != j.end() && pronto->is_boolean() && pronto->get<bool>();
  // Written atomically as a single digit on one line, the exact format that LerFiscalPronto
  // parses.
  plat::WriteFileAtomic(ArquivoFiscalPronto(empresa), sim ? "1\n" : "0\n");
}

int LerFiscalPronto() {
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty())
    return -1;
  std::string dados;
  if (!plat::ReadFile(ArquivoFiscalPronto(empresa), dados))
    return -1;
  // Only the first line counts, trimmed. When there is no newline, find returns npos and substr
  // takes the whole text.
  const std::string_view linha = Aparado(std::string_view(dados).substr(0, dados.find('\n')));
  int v = 0;
  const auto [fim, ec] = std::from_chars(linha.data(), linha.data() + linha.size(), v);
  // Empty text, a non-number, or trailing characters such as "1x" give -1. Any whole integer
  // passes, not only 0 and 1.
  if (linha.empty() || ec != std::errc() || fim != linha.data() + linha.size())
    return -1;
  return v;
}

// ---- pedidos ----

bool PostarFiscal(const std::string &caminho, const std::string &pedidoId, const std::string &cpfCnpj,
                  std::string &erro, std::string &resposta) {
  erro.clear();
  resposta.clear();
  json corpo = {{"pedidoId", pedidoId}};
  if (!cpfCnpj.empty())
    corpo["cpfCnpj"] = cpfCnpj;
  // Without a token the session is renewed before the call, so the first attempt does not have to
  // fail with a 401 first.
  if (SessaoToken().empty())
    RenovarSessao();
  // Um 401 renova e repete uma vez; o serviço devolve a nota já emitida a um pedido repetido, então uma resposta
  // perdida nunca faz duas notas.
  const TResultado r = ChamarRenovando(MontarChamada(true, "POST", caminho, corpo.dump(), "", 45000));
  if (!r.Ok) {
    erro = kSemConexaoFiscal;
    return false;
  }
  // The body is passed on unparsed; EmitirNfce and BuscarCupomFiscal decide what it means.
  resposta = r.Resposta;
  return true;
}

bool EmitirNfce(const std::string &pedidoId, const std::string &cpfCnpj, TResultadoFiscal &resultado) {
  resultado = TResultadoFiscal{};
  // An empty document uses the plain emission route. A CPF or CNPJ switches to the other route,
  // and PostarFiscal also adds the document to the body.
  const std::string caminho = TCaminho::Api(cpfCnpj.empty() ? "fiscal/emitir" : "fiscal/cpf-na-nota").Texto();
  std::string erro, resposta;
  if (!PostarFiscal(caminho, pedidoId, cpfCnpj, erro, resposta)) {
    resultado.mensagem = erro;
    return false;
  }
  const json j = json::parse(resposta, nullptr, false);
  // An unparseable body and valid JSON that is not an object get different messages, so a garbled
  // reply can be told apart from an unexpected shape.
  if (j.is_discarded()) {
    resultado.mensagem = "Falha na emissão da nota (resposta inesperada).";
    return false;
  }
  if (!j.is_object()) {
    resultado.mensagem = "Falha na emissão da nota.";
    return false;
  }
  resultado.status = Texto(j, "nfceStatus");
  resultado.mensagem = Texto(j, "mensagem");
  resultado.chaveAcesso = Texto(j, "chaveAcesso");
  const auto impressao = j.find("nfcePrint");
  if (impressao != j.end() && impressao->is_object())
    LerImpressaoNfce(*impressao, resultado);
  // Both conditions are needed. An authorized status whose print data lacked a valid key still
  // fails, with the service's message or kNaoEmitida.
  if ((resultado.status == "autorizada" || resultado.status == "contingencia") && resultado.ok)
    return true;
  if (resultado.mensagem.empty())
    resultado.mensagem = kNaoEmitida;
  return false;
}

bool BuscarCupomFiscal(const std::string &pedidoId, TResultadoFiscal &resultado) {
  resultado = TResultadoFiscal{};
  std::string erro, resposta;
  if (!PostarFiscal(TCaminho::Api("fiscal/cupom").Texto(), pedidoId, "", erro, resposta)) {
    resultado.mensagem = erro;
    return false;
  }
  const json j = json::parse(resposta, nullptr, false);
  if (j.is_discarded()) {
    resultado.mensagem = "Falha ao buscar o cupom fiscal.";
    return false;
  }
  // Success needs ok set to true, an nfcePrint object, and a valid key. The reply's own status is
  // never read here, so the status is set to "autorizada" directly.
  if (j.is_object()) {
    const auto ok = j.find("ok");
    const auto impressao = j.find("nfcePrint");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>() && impressao != j.end() && impressao->is_object()) {
      resultado.status = "autorizada";
      LerImpressaoNfce(*impressao, resultado);
      if (resultado.ok)
        return true;
    }
  }
  // On failure the message comes from the reply's "erro" text. A non-object reply or a missing
  // "erro" falls back to the fixed sentence.
  resultado.mensagem = j.is_object() ? Texto(j, "erro") : std::string();
  if (resultado.mensagem.empty())
    resultado.mensagem = "Esta venda não tem nota fiscal autorizada.";
  return false;
}

void LerImpressaoNfce(const json &nfcePrint, TResultadoFiscal &resultado) {
  TDanfe &d = resultado.danfe;
  // The danfe and ok are reset first, so a non-object input never leaves print data from an
  // earlier call behind.
  d = TDanfe{};
  resultado.ok = false;
  if (!nfcePrint.is_object())
    return;
  d.empresaNome = Texto(nfcePrint, "empresaNome");
  d.empresaCnpj = Texto(nfcePrint, "empresaCnpj");
  d.empresaEndereco = Texto(nfcePrint, "empresaEndereco");
  d.formaPagamento = Texto(nfcePrint, "formaPagamento");
  d.consumidorDoc = Texto(nfcePrint, "consumidorDoc");
  d.total = Numero(nfcePrint, "total");
  const auto itens = nfcePrint.find("itens");
  if (itens != nfcePrint.end() && itens->is_array()) {
    d.itens.reserve(itens->size());
    for (const json &it : *itens) {
      TItemDanfe i;
      // A non-object entry still adds an empty item, keeping the item count equal to the array's
      // size.
      if (it.is_object()) {
        i.nome = Texto(it, "nome");
        i.quantidade = Numero(it, "quantidade");
        i.valorUnitario = Numero(it, "valorUnitario");
      }
      d.itens.push_back(std::move(i));
    }
  }
  const auto xmlIt = nfcePrint.find("xml");
  // Without a string "xml" the view is empty and every tag below reads as empty. The view points
  // into nfcePrint, which outlives this function.
  const std::string_view xml =
      xmlIt != nfcePrint.end() && xmlIt->is_string() ? std::string_view(xmlIt->get_ref<const std::string &>()) : "";
  d.qrCode = TextoDaTag(xml, "qrCode");
  d.urlChave = TextoDaTag(xml, "urlChave");
  d.nNF = TextoDaTag(xml, "nNF");
  d.serie = TextoDaTag(xml, "serie");
  d.nProt = TextoDaTag(xml, "nProt");
  d.tpAmb = TextoDaTag(xml, "tpAmb");
  d.tpEmis = TextoDaTag(xml, "tpEmis");
  d.infCpl = TextoDaTag(xml, "infCpl");
  d.dhRecbto = DataIsoParaBr(TextoDaTag(xml, "dhRecbto"));
  // Papel fiscal só com uma chave de verdade: a do XML, senão a que o serviço informou.
  d.chave = ChaveDaNfe(xml);
  // For example, an XML without the Id marker gives an empty key, so a 44-digit chaveAcesso is
  // used instead. If that is also invalid, the key stays empty and ok is false.
  if (!ChaveValida(d.chave))
    d.chave = ChaveValida(resultado.chaveAcesso) ? resultado.chaveAcesso : std::string();
  resultado.ok = !d.chave.empty();
}

// ---- XML ----

std::string TextoDaTag(std::string_view xml, std::string_view nome) {
  if (nome.empty())
    return {};
  const std::string simples = "<" + std::string(nome) + ">";
  // Tries the bare tag first, then the tag followed by a space (attributes), skipping to its
  // closing '>'. A longer tag that merely starts with nome matches neither form.
  size_t inicio = xml.find(simples);
  if (inicio != std::string_view::npos) {
    inicio += simples.size();
  } else {
    inicio = xml.find("<" + std::string(nome) + " ");
    if (inicio == std::string_view::npos)
      return {};
    inicio = xml.find('>', inicio);
    if (inicio == std::string_view::npos)
      return {};
    ++inicio;
  }
  // The closing tag is searched from the content start onward. A nested element with the same name
  // ends at the first closing tag found.
  const size_t fim = xml.find("</" + std::string(nome) + ">", inicio);
  if (fim == std::string_view::npos)
    return {};
  // Entities are undone and whitespace trimmed before the CDATA check, so a CDATA block surrounded
  // by spaces is still unwrapped.
  std::string t = Aparar(DesfazerEntidadesXml(xml.substr(inicio, fim - inicio)));
  // Só um envelope inteiro sai: "<![CDATA[" + "]]>" são 12 bytes; um começo sem fim fica como veio.
  constexpr std::string_view abre = "<![CDATA[", fecha = "]]>";
  if (t.size() >= abre.size() + fecha.size() && t.starts_with(abre) && t.ends_with(fecha))
    t = t.substr(abre.size(), t.size() - abre.size() - fecha.size());
  return t;
}

std::string ChaveDaNfe(std::string_view xml) {
  constexpr std::string_view marca = "Id=\"NFe";
  const size_t p = xml.find(marca);
  // The marker is 7 bytes long; fewer than 44 bytes after it gives an empty result. The 44 bytes
  // are not checked for digits here; ChaveValida does that.
  if (p == std::string_view::npos || xml.size() - p - marca.size() < 44)
    return {};
  return std::string(xml.substr(p + marca.size(), 44));
}

std::string DesfazerEntidadesXml(std::string_view texto) {
  std::string s(texto);
  // Text without '&' is returned as is, skipping the five replacement passes.
  if (s.find('&') == std::string::npos)
    return s;
  s = TrocarTudo(std::move(s), "&amp;", "&");
  s = TrocarTudo(std::move(s), "&lt;", "<");
  s = TrocarTudo(std::move(s), "&gt;", ">");
  s = TrocarTudo(std::move(s), "&quot;", "\"");
  return TrocarTudo(std::move(s), "&apos;", "'");
}

std::string DataIsoParaBr(std::string_view t) {
  // Needs at least 16 characters, with '-' at index 4 and 'T' at index 10. Anything shorter or
  // differently shaped is returned unchanged.
  if (t.size() <= 15 || t[4] != '-' || t[10] != 'T')
    return std::string(t);
  std::string r;
  // Takes the day from indexes 8–9, the month from 5–6, the year from 0–3, then "hh:nn" from
  // 11–15. Seconds and any offset after index 15 are dropped.
  r.append(t.substr(8, 2)).append("/").append(t.substr(5, 2)).append("/").append(t.substr(0, 4));
  r.append(" ").append(t.substr(11, 5));
  return r;
}

bool ChaveValida(std::string_view chave) {
  if (chave.size() != 44)
    return false;
  // Only ASCII '0' to '9' pass; signs, spaces and letters fail.
  for (char c : chave)
    if (c < '0' || c > '9')
      return false;
  return true;
}

/*
 * Simulates card-machine and Pix payment providers over a cobrancas table. Handlers check the
 * caller store's provider configuration, insert a pending charge, report its status and cancel it.
 * A charge moves from pendente to aprovada, recusada or cancelada, and only Cancelar and
 * TesteCobranca change it, each acting on pending charges only. Per-charge test behaviours set by
 * TesteCobranca live in a mutex-guarded map that Cancelar reads. For Pix, the handler also builds
 * a payload text ending in a CRC-16, draws it with GerarQRCode, and returns the matrix as an
 * uncompressed PNG in Base64.
 */
#include "backend/ucobranca.h"

#include "backend/urotas.h"
#include "backend/utempo.h"
#include "backend/uvalores.h"
#include "devices/uqrcode.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace backend {

using nlohmann::json;

namespace {

// O que o teste pediu para cada cobrança, além do estado da tabela.
struct TComportamento {
  // When set, Cancelar refuses to cancel a pending charge and leaves it pending.
  bool recusarCancelamento = false;
  // When set, Cancelar approves a pending charge and answers that it was paid.
  bool jaPago = false; // o cliente paga enquanto o cancelamento chega
};
struct TComportamentos {
  std::mutex trava;
  // An entry is created by the first test action on an id and is never erased; ids without an
  // entry behave as the defaults.
  std::map<std::string, TComportamento> porId;
};
TComportamentos &Comportamentos() {
  static TComportamentos c;
  return c;
}
// Returns a copy taken under the lock, so callers read it without holding trava.
TComportamento ComportamentoDe(const std::string &id) {
  auto &c = Comportamentos();
  std::lock_guard<std::mutex> l(c.trava);
  const auto it = c.porId.find(id);
  return it == c.porId.end() ? TComportamento{} : it->second;
}

std::string Param(const TParams &params, const std::string &nome) {
  for (const auto &[k, v] : params)
    if (k == nome)
      return v;
  return {};
}

TRespostaRota Recusa(int status, const std::string &erro) {
  return {status, {{"ok", false}, {"erro", erro}}};
}

// formas is stored as JSON text; a non-string column, or text that does not parse, gives an empty
// array, while valid JSON of any other shape is returned as it is.
json Formas(const json &cru) {
  if (cru.is_string()) {
    json j = json::parse(cru.get<std::string>(), nullptr, false);
    return j.is_discarded() ? json::array() : j;
  }
  return json::array();
}

// ---- Pix: o copia-e-cola e o QR dele ----

uint16_t Crc16(const std::string &s) {
  // A bitwise CRC-16 over the bytes of s, most significant bit first, with polynomial 0x1021,
  // starting value 0xFFFF and no final xor.
  uint16_t crc = 0xFFFF;
  for (unsigned char ch : s) {
    crc ^= uint16_t(ch << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// Each field is its id, a two-digit decimal length, then the value: Campo("58", "BR") gives
// 5802BR, and nested fields are built the same way inside a value.
std::string Campo(const std::string &id, const std::string &valor) {
  char tam[3];
  std::snprintf(tam, sizeof tam, "%02zu", valor.size());
  return id + tam + valor;
}

std::string CopiaECola(const std::string &chave, int64_t centavos) {
  char valor[32];
  // Cents become decimal text: 1050 gives 10.50 and 5 gives 0.05.
  std::snprintf(valor, sizeof valor, "%lld.%02lld", static_cast<long long>(centavos / 100),
                static_cast<long long>(centavos % 100));
  std::string s = Campo("00", "01") + Campo("26", Campo("00", "br.gov.bcb.pix") + Campo("01", chave)) +
                  Campo("52", "0000") + Campo("53", "986") + Campo("54", valor) + Campo("58", "BR") +
                  Campo("59", "TARVIO TESTE") + Campo("60", "SAO PAULO") + Campo("62", Campo("05", "***")) + "6304";
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", Crc16(s));
  return s + crc;
}

// Base64 with padding: each full group of 3 bytes gives 4 characters; one leftover byte gives two
// characters and ==, and two leftover bytes give three characters and =. For example, Ma gives
// TWE=.
std::string Base64(const std::string &dados) {
  static const char *const abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  size_t i = 0;
  for (; i + 2 < dados.size(); i += 3) {
    const uint32_t n = uint32_t(uint8_t(dados[i])) << 16 | uint32_t(uint8_t(dados[i + 1])) << 8 | uint8_t(dados[i + 2]);
    r += {abc[n >> 18], abc[(n >> 12) & 63], abc[(n >> 6) & 63], abc[n & 63]};
  }
  if (i + 1 == dados.size()) {
    const uint32_t n = uint32_t(uint8_t(dados[i])) << 16;
    r += {abc[n >> 18], abc[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == dados.size()) {
    const uint32_t n = uint32_t(uint8_t(dados[i])) << 16 | uint32_t(uint8_t(dados[i + 1])) << 8;
    r += {abc[n >> 18], abc[(n >> 12) & 63], abc[(n >> 6) & 63], '='};
  }
  return r;
}

// A reflected CRC-32 with polynomial 0xEDB88320, initial value all ones and a final inversion; the
// mask 0 - (crc & 1) is all ones when the low bit is set, which stands in for a branch.
uint32_t Crc32(const std::string &s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    crc ^= ch;
    for (int i = 0; i < 8; ++i)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Be32(std::string &s, uint32_t v) {
  s += {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// A PNG chunk: the data length, then type and data, then the CRC-32 of type plus data; the length
// does not count the type.
void Bloco(std::string &png, const char *tipo, const std::string &dados) {
  Be32(png, uint32_t(dados.size()));
  const std::string corpo = std::string(tipo) + dados;
  png += corpo;
  Be32(png, Crc32(corpo));
}

// ---- tabela ----

json Cobranca(TBanco &banco, const std::string &id) {
  std::vector<TLinha> ls;
  // Returns null when no row exists, otherwise the four columns as an object with the same names.
  banco.Executar("SELECT id, provedor, tipo, estado FROM cobrancas WHERE id = ?", {id}, &ls, nullptr);
  if (ls.empty())
    return nullptr;
  return {{"id", ls[0][0]}, {"provedor", ls[0][1]}, {"tipo", ls[0][2]}, {"estado", ls[0][3]}};
}

void MudarEstado(TBanco &banco, const std::string &id, const std::string &estado) {
  banco.Executar("UPDATE cobrancas SET estado = ? WHERE id = ?", {estado, id}, nullptr, nullptr);
}

bool Criar(TChamada &c, const std::string &provedor, const std::string &tipo, const std::string &referencia,
           const std::string &caixa, int64_t centavos, const std::string &copia, std::string &id) {
  id = NovoUuid();
  TFalhaSql falha;
  // Charges always start pendente with the current time, and an empty payload text is stored as
  // SQL null; the result is false when the insert fails.
  return c.banco.Executar("INSERT INTO cobrancas (id, empresa_id, provedor, tipo, valor_centavos, referencia, caixa, "
                          "estado, criado_em, copia_e_cola) VALUES (?, ?, ?, ?, ?, ?, ?, 'pendente', ?, ?)",
                          {id, EmpresaDoUsuario(c.banco, c.ctx.usuarioId), provedor, tipo, centavos, referencia, caixa,
                           AgoraUs(), copia.empty() ? json() : json(copia)},
                          nullptr, &falha);
}

bool Centavos(const json &corpo, int64_t &v) {
  // Only a JSON integer above zero is accepted: 1050 passes, while 10.5, "1050" and 0 are refused.
  if (!corpo.is_object() || !corpo.contains("valorCentavos") || !corpo["valorCentavos"].is_number_integer())
    return false;
  v = corpo["valorCentavos"].get<int64_t>();
  return v > 0;
}

std::string Texto(const json &corpo, const char *chave) {
  return corpo.is_object() && corpo.contains(chave) && corpo[chave].is_string() ? corpo[chave].get<std::string>()
                                                                                : std::string();
}

// A configuração de Mercado Pago da loja de quem chama (nulo sem linha).
json ConfigMp(TBanco &banco, const std::string &empresa) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT ativo, pix_via_mp, formas FROM maquininha_mp WHERE empresa_id = ?", {empresa}, &ls, nullptr);
  if (ls.empty())
    return nullptr;
  // The flag columns are compared with 1, so only a stored 1 counts as on and anything else is
  // off.
  return {{"ativo", ls[0][0] == 1}, {"pixViaMp", ls[0][1] == 1}, {"formas", Formas(ls[0][2])}};
}

json ConfigStone(TBanco &banco, const std::string &empresa, const std::string &caixa) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT ativo, formas FROM maquininha_stone WHERE empresa_id = ? AND caixa = ?", {empresa, caixa}, &ls,
                 nullptr);
  if (ls.empty())
    return nullptr;
  return {{"ativo", ls[0][0] == 1}, {"formas", Formas(ls[0][1])}};
}

TRespostaRota Status(TChamada &c, const std::string &provedor, bool pix) {
  const json cob = Cobranca(c.banco, Param(c.params, "id"));
  // For mp, the tipo decides which route may read the charge: a pix charge is found only through
  // pix-status, and any other tipo only through status. For stone, the pix flag is ignored.
  if (cob.is_null() || cob["provedor"] != provedor || (provedor == "mp" && (cob["tipo"] == "pix") != pix))
    return Recusa(404, "Cobrança não encontrada.");
  const std::string estado = cob["estado"];
  // An unknown state is reported as neither approved nor finished.
  return {200,
          {{"ok", true},
           {"aprovado", estado == "aprovada"},
           {"finalizado", estado == "aprovada" || estado == "recusada" || estado == "cancelada"}}};
}

TRespostaRota Cancelar(TChamada &c, const std::string &provedor, const std::string &id) {
  const json cob = Cobranca(c.banco, id);
  if (cob.is_null() || cob["provedor"] != provedor)
    return Recusa(404, "Cobrança não encontrada.");
  const std::string estado = cob["estado"];
  const TComportamento t = ComportamentoDe(id);
  // With jaPago, a pending charge becomes aprovada at the moment of cancelling, and the caller is
  // told it was paid instead of cancelled.
  if (estado == "pendente" && t.jaPago)
    MudarEstado(c.banco, id, "aprovada");
  if (estado == "aprovada" || (estado == "pendente" && t.jaPago))
    return {200, {{"ok", false}, {"pago", true}, {"erro", "Esta cobrança já foi paga."}}};
  // This is checked after jaPago, so when both behaviours are set, the payment wins.
  if (estado == "pendente" && t.recusarCancelamento)
    return Recusa(200, "O provedor não cancelou esta cobrança.");
  if (estado == "pendente")
    MudarEstado(c.banco, id, "cancelada");
  // Charges that are already cancelled or refused also answer ok, so repeating a cancel gives the
  // same reply.
  return {200, {{"ok", true}}};
}

} // namespace

std::string PngDaMatriz(const std::vector<std::string> &linhas, int escala) {
  if (linhas.empty() || escala <= 0)
    return {};
  // Adds a border of 4 modules on each side: a matrix of 25 rows at scale 4 gives (25 + 8) * 4 =
  // 132 pixels per side.
  const int modulos = int(linhas.size()) + 8;
  const int lado = modulos * escala;
  std::string cru;
  // Each row is one filter byte plus one byte per pixel, for an 8-bit grayscale image.
  cru.reserve(size_t(lado) * size_t(lado + 1));
  for (int y = 0; y < lado; ++y) {
    cru += '\0'; // filtro "nenhum"
    const int my = y / escala - 4;
    for (int x = 0; x < lado; ++x) {
      const int mx = x / escala - 4;
      const bool escuro = my >= 0 && my < int(linhas.size()) && mx >= 0 && mx < int(linhas[size_t(my)].size()) &&
                          linhas[size_t(my)][size_t(mx)] == '1';
      // A '1' module is black (0) and anything else white (255); columns past the end of a short
      // row stay white.
      cru += escuro ? '\0' : '\xFF';
    }
  }
  // zlib com blocos guardados (sem compressão): cabeçalho, blocos de até 65535 bytes, Adler-32.
  std::string z = "\x78\x01";
  // Stored blocks hold at most 65535 bytes each: a final-flag byte, the length little-endian, its
  // ones' complement, then the raw bytes. For 132 * 133 = 17556 bytes, one final block is enough.
  for (size_t i = 0; i < cru.size() || i == 0; i += 65535) {
    const size_t n = std::min<size_t>(65535, cru.size() - i);
    const bool ultimo = i + n >= cru.size();
    z += char(ultimo ? 1 : 0);
    z += {char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
    z.append(cru, i, n);
    if (ultimo)
      break;
  }
  // Adler-32 of the uncompressed data, appended big-endian after the blocks as the zlib format
  // requires.
  uint32_t a = 1, b = 0;
  for (unsigned char ch : cru) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(ihdr, uint32_t(lado));
  Be32(ihdr, uint32_t(lado));
  // The fields are bit depth 8 and colour type 0 (grayscale), then default compression, default
  // filtering and no interlace.
  ihdr += {char(8), char(0), char(0), char(0), char(0)};
  Bloco(png, "IHDR", ihdr);
  Bloco(png, "IDAT", z);
  Bloco(png, "IEND", "");
  return png;
}

void RegistrarCobranca() {
  RegistrarApi("GET", "/api/pdv/stone/config", [](TChamada &c) {
    // This configuration is per register: the caixa query parameter selects the row.
    const json cfg = ConfigStone(c.banco, EmpresaDoUsuario(c.banco, c.ctx.usuarioId), Param(c.params, "caixa"));
    if (cfg.is_null())
      return TRespostaRota{200, {{"ok", true}, {"ativo", false}, {"formas", json::array()}}};
    return TRespostaRota{200, {{"ok", true}, {"ativo", cfg["ativo"]}, {"formas", cfg["formas"]}}};
  });
  RegistrarApi("GET", "/api/maquininha/config", [](TChamada &c) {
    json cfg = ConfigMp(c.banco, EmpresaDoUsuario(c.banco, c.ctx.usuarioId));
    if (cfg.is_null())
      cfg = {{"ativo", false}, {"pixViaMp", false}, {"formas", json::array()}};
    cfg["ok"] = true;
    return TRespostaRota{200, cfg};
  });
  RegistrarApi("POST", "/api/pdv/stone/cobrar", [](TChamada &c) {
    int64_t centavos = 0;
    if (!Centavos(c.corpo, centavos))
      return Recusa(400, "Valor inválido.");
    const std::string caixa = Texto(c.corpo, "caixa");
    const json cfg = ConfigStone(c.banco, EmpresaDoUsuario(c.banco, c.ctx.usuarioId), caixa);
    // A provider that is switched off answers 200 with ok false, so the client gets a reason
    // instead of an HTTP error.
    if (cfg.is_null() || !cfg["ativo"].get<bool>())
      return Recusa(200, "A Stone não está ligada neste caixa.");
    std::string id;
    if (!Criar(c, "stone", Texto(c.corpo, "tipo"), "", caixa, centavos, "", id))
      return Recusa(500, "Não consegui guardar a cobrança.");
    return TRespostaRota{200, {{"ok", true}, {"orderId", id}}};
  });
  RegistrarApi("POST", "/api/maquininha/cobrar", [](TChamada &c) {
    int64_t centavos = 0;
    if (!Centavos(c.corpo, centavos))
      return Recusa(400, "Valor inválido.");
    const json cfg = ConfigMp(c.banco, EmpresaDoUsuario(c.banco, c.ctx.usuarioId));
    if (cfg.is_null() || !cfg["ativo"].get<bool>())
      return Recusa(200, "A maquininha Mercado Pago não está ativa nesta loja.");
    std::string id;
    if (!Criar(c, "mp", Texto(c.corpo, "tipo"), Texto(c.corpo, "referencia"), Texto(c.corpo, "caixa"), centavos, "",
               id))
      return Recusa(500, "Não consegui guardar a cobrança.");
    return TRespostaRota{200, {{"ok", true}, {"intentId", id}}};
  });
  RegistrarApi("POST", "/api/maquininha/pix", [](TChamada &c) {
    int64_t centavos = 0;
    if (!Centavos(c.corpo, centavos))
      return Recusa(400, "Valor inválido.");
    const json cfg = ConfigMp(c.banco, EmpresaDoUsuario(c.banco, c.ctx.usuarioId));
    if (cfg.is_null() || !cfg["pixViaMp"].get<bool>())
      return Recusa(200, "O Pix pelo Mercado Pago não está ligado nesta loja.");
    const std::string referencia = Texto(c.corpo, "referencia");
    // Without a referencia, the payload uses a fixed test key; the referencia, even when empty, is
    // also saved on the charge.
    const std::string copia = CopiaECola(referencia.empty() ? "pix@tarvio.test" : referencia, centavos);
    std::string id;
    if (!Criar(c, "mp", "pix", referencia, "", centavos, copia, id))
      return Recusa(500, "Não consegui guardar a cobrança.");
    std::vector<std::string> matriz;
    // PngDaMatriz treats each '1' in matriz as a dark module and draws it at 4 pixels per module.
    GerarQRCode(copia, matriz, 200);
    return TRespostaRota{
        200, {{"ok", true}, {"id", id}, {"qrCodeBase64", Base64(PngDaMatriz(matriz, 4))}, {"copiaECola", copia}}};
  });
  RegistrarApi("GET", "/api/pdv/stone/status", [](TChamada &c) { return Status(c, "stone", false); });
  RegistrarApi("GET", "/api/maquininha/status", [](TChamada &c) { return Status(c, "mp", false); });
  RegistrarApi("GET", "/api/maquininha/pix-status", [](TChamada &c) { return Status(c, "mp", true); });
  RegistrarApi("POST", "/api/pdv/stone/cancelar",
               [](TChamada &c) { return Cancelar(c, "stone", Texto(c.corpo, "orderId")); });
  RegistrarApi("POST", "/api/maquininha/cancelar",
               [](TChamada &c) { return Cancelar(c, "mp", Texto(c.corpo, "intentId")); });
}

TRespostaTeste TesteCobranca(TBanco &banco, TControles &controles, const json &corpo) {
  const std::string acao = Texto(corpo, "acao");
  // lento arms a delay on both provider route groups, by default for 1000 calls of 0 ms each, and
  // does not need a charge.
  if (acao == "lento") {
    for (const char *rota : {"/api/pdv/stone/*", "/api/maquininha/*"}) {
      TFalhaArmada f;
      f.caminho = rota;
      f.vezes = corpo.value("vezes", 1000);
      f.atrasoMs = corpo.value("ms", 0);
      controles.Armar(f);
    }
    return {200, {{"ok", true}}};
  }
  std::string id = Texto(corpo, "id");
  // Without an id, the test acts on the newest charge by creation time, with rowid breaking ties.
  if (id.empty()) {
    std::vector<TLinha> ls;
    banco.Executar("SELECT id FROM cobrancas ORDER BY criado_em DESC, rowid DESC LIMIT 1", {}, &ls, nullptr);
    if (!ls.empty() && ls[0][0].is_string())
      id = ls[0][0].get<std::string>();
  }
  const json cob = Cobranca(banco, id);
  if (cob.is_null())
    return {404, {{"ok", false}, {"erro", "nenhuma cobrança"}}};
  const std::string estado = cob["estado"];
  if (acao == "aprovar" || acao == "pagarPix") {
    if (estado == "pendente")
      MudarEstado(banco, id, "aprovada");
  } else if (acao == "recusar") {
    if (estado == "pendente")
      MudarEstado(banco, id, "recusada");
  } else if (acao == "recusarCancelamento" || acao == "jaPago") {
    auto &c = Comportamentos();
    std::lock_guard<std::mutex> l(c.trava);
    (acao == "jaPago" ? c.porId[id].jaPago : c.porId[id].recusarCancelamento) = true;
  } else {
    return {400, {{"ok", false}, {"erro", "ação desconhecida: " + acao}}};
  }
  // The row is read again so the reply shows the state after the action.
  return {200, {{"ok", true}, {"id", id}, {"estado", Cobranca(banco, id)["estado"]}}};
}

} // namespace backend

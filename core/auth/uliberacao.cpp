#include "core/auth/uliberacao.h"

#include "core/auth/uhash.h"
#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/files.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

using nlohmann::json;

namespace {
bool IdServe(const std::string &id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

void GarantirToken() {
  if (SessaoToken().empty())
    RenovarSessao();
}

json Ler(const std::string &texto) {
  return json::parse(texto, nullptr, false);
}

std::string CarimboUtc() {
  const auto p = plat::DecodeDateTime(AgoraServidorUtc());
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
  return s;
}
} // namespace

std::string ArquivoLiberacao(const std::string &empresaId) {
  return IdServe(empresaId) ? PastaDados() + "liberacao-" + empresaId + ".json" : std::string();
}

bool LerFlagsEmpresa() {
  const std::string empresa = SessaoEmpresaId();
  if (!IdServe(empresa))
    return false;
  GarantirToken();
  std::string resp, erro;
  int status = 0;
  if (!ChamarRest("GET",
                  TCaminho::Tabela("empresas")
                      .Select("exigir_senha_cancelamento,permite_entregador,balanca_plu_digitos")
                      .Eq("id", empresa)
                      .Texto(),
                  "", "", 30000, resp, status, erro) ||
      status != 200)
    return false;
  const json j = Ler(resp);
  // Lista vazia ou de outro formato não é leitura: desligaria a exigência de senha nos cancelamentos.
  if (!j.is_array() || j.empty() || !j[0].is_object())
    return false;
  const json &l = j[0];
  auto logico = [&](const char *k) { return l.contains(k) && l[k].is_boolean() && l[k].get<bool>(); };
  const bool exige = logico("exigir_senha_cancelamento");
  const bool entrega = logico("permite_entregador");
  int plu = 0;
  if (l.contains("balanca_plu_digitos") && l["balanca_plu_digitos"].is_number())
    plu = int(std::clamp(l["balanca_plu_digitos"].get<double>(), -1e6, 1e6));

  const std::string papel = SessaoPapel();
  bool libera = papel == "dono" || papel == "gestor";
  if (!libera) {
    json corpo = {{"p_empresa_id", empresa}};
    std::string r2;
    int s2 = 0;
    libera =
        ChamarRest("POST", TCaminho::Rpc("autoriza_cancelamento").Texto(), corpo.dump(), "", 30000, r2, s2, erro) &&
        s2 == 200 && Aparar(r2) == "true";
  }
  TPermissoesLoja p = Permissoes();
  p.ExigeCancel = exige;
  p.PodeEntrega = entrega;
  if (entrega) {
    std::string r3;
    int s3 = 0;
    if (ChamarApi("GET", TCaminho::Api("pdv/entrega").Texto(), "", 6000, r3, s3, erro) && s3 == 200) {
      const json e = Ler(r3);
      if (e.is_object() && e.value("ok", json()).is_boolean() && e["ok"].get<bool>()) {
        const json t = e.value("temMotoboy", json());
        p.TemMotoboy = t.is_boolean() ? t.get<bool>() : true;
      }
    }
  }
  p.PluDigitos = plu;
  p.PodeLiberar = libera;
  DefinirPermissoes(p);
  AtualizarPermissoes();
  return true;
}

void BaixarLiberacao() {
  const std::string empresa = SessaoEmpresaId();
  const std::string arquivo = ArquivoLiberacao(empresa);
  if (arquivo.empty())
    return;
  GarantirToken();
  std::string resp, erro;
  int status = 0;
  if (!ChamarRest("GET",
                  TCaminho::Tabela("acessos_offline")
                      .Select("user_id,email,nome,papel,salt,marca,voltas")
                      .Eq("empresa_id", empresa)
                      .Texto(),
                  "", "", 30000, resp, status, erro) ||
      status != 200)
    return;
  const json acessos = Ler(resp);
  if (!acessos.is_array())
    return;
  // O que o cache já tinha: uma chamada sem resposta não apaga o segredo nem os liberadores.
  json antigo;
  std::string texto;
  if (plat::ReadFile(arquivo, texto))
    antigo = Ler(texto);
  json segredo, liberadores;
  if (antigo.is_object()) {
    if (antigo.contains("segredo") && antigo["segredo"].is_string())
      segredo = antigo["segredo"];
    if (antigo.contains("liberadores") && antigo["liberadores"].is_array())
      liberadores = antigo["liberadores"];
  }
  if (ChamarRest("POST", TCaminho::Rpc("segredo_codigo_cancelamento").Texto(), json({{"p_empresa_id", empresa}}).dump(),
                 "", 30000, resp, status, erro) &&
      status == 200) {
    std::string s = resp;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    s = Aparar(s);
    // Só 64 dígitos hex: um par que não é hex vira o byte 0, e uma chave quase toda zero deixaria qualquer um
    // que saiba o id da loja calcular os códigos. Fora disso fica o segredo antigo, como numa chamada que falha.
    if (s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
      segredo = s;
  }
  if (ChamarRest("POST", TCaminho::Rpc("liberadores_da_loja").Texto(), "{}", "", 30000, resp, status, erro) &&
      status == 200) {
    const json l = Ler(resp);
    liberadores = l.is_array() ? l : json();
  }
  nlohmann::ordered_json cache = nlohmann::ordered_json::object();
  cache["acessos"] = acessos;
  if (!segredo.is_null())
    cache["segredo"] = segredo;
  if (!liberadores.is_null())
    cache["liberadores"] = liberadores;
  // Guarda os hashes das senhas de quem libera: só o dono do arquivo lê, também por cima de um antigo 0644.
  plat::WriteFileAtomic(arquivo, cache.dump(-1, ' ', false, json::error_handler_t::replace), nullptr, 0600);
}

void BaixarEquipeOffline() {
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty())
    return;
  std::string resp, erro;
  int status = 0;
  if (ChamarApi("GET", TCaminho::Api("pdv/equipe-offline").Texto(), "", 15000, resp, status, erro) && status == 200)
    GravarEquipe(empresa, resp);
}

void EnviarMeuAcesso(const std::string &senha) {
  const TSessao s = Sessao();
  if (s.UsuarioId.empty() || s.EmpresaId.empty() || senha.empty())
    return;
  std::random_device rd;
  std::string sal(16, '\0');
  for (char &c : sal)
    c = char(rd() & 0xFF);
  const std::string email = plat::AsciiLower(Aparar(s.Email));
  nlohmann::ordered_json corpo = nlohmann::ordered_json::object();
  corpo["user_id"] = s.UsuarioId;
  corpo["empresa_id"] = s.EmpresaId;
  corpo["email"] = email;
  corpo["cpf_digitos"] = "";
  corpo["nome"] = s.Vendedor.empty() ? s.Email : s.Vendedor;
  corpo["papel"] = s.Papel;
  corpo["salt"] = BytesParaHex(sal);
  corpo["marca"] = Pbkdf2Sha512(senha, sal, 210000, 32);
  corpo["voltas"] = 210000;
  corpo["atualizado_em"] = CarimboUtc();
  std::string resp, erro;
  int status = 0;
  ChamarRest("POST", TCaminho::Tabela("acessos_offline").OnConflict("user_id").Texto(),
             corpo.dump(-1, ' ', false, json::error_handler_t::replace), "resolution=merge-duplicates,return=minimal",
             30000, resp, status, erro);
}

// Ambiente dos testes do enviador: pasta de dados própria, servidor substituto com a sessão da loja e
// registros da fila escritos direto como arquivos.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/data/pasta_temporaria.h"

namespace teste_enviador {

using nlohmann::json;
inline const char *const kLoja = "loja-t";

// Falhas do substituto: conexão fechada sem fazer nada, e gravar e cortar antes de responder.
inline standin::Falha SemResposta() {
  standin::Falha f;
  f.recusar = true;
  return f;
}
inline standin::Falha GravaECorta() {
  standin::Falha f;
  f.gravarECortar = true;
  return f;
}

// "aaaa-mm-ddThh:nn:ssZ" de agora (UTC) mais deslocamento em segundos.
inline std::string IsoAgora(int deslocamentoSeg = 0) {
  const auto p = plat::DecodeDateTime(plat::NowUtc() + deslocamentoSeg / 86400.0);
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
  return b;
}

// Uma venda no formato do registro; formas: uma por pagamento.
inline json Venda(const std::string &ref, const std::vector<std::string> &formas = {"Dinheiro"},
                  const std::string &empresa = kLoja) {
  json itens = json::array(), pags = json::array();
  itens.push_back({{"produto_id", "p1"}, {"nome", "CAFE"}, {"preco", 5.5}, {"quantidade", 2}});
  itens.push_back({{"produto_id", nullptr}, {"nome", "AVULSO"}, {"preco", 1.25}, {"quantidade", 1}});
  for (const auto &f : formas)
    pags.push_back({{"empresa_id", empresa},
                    {"forma", f},
                    {"tipo_cartao", nullptr},
                    {"valor", 12.25 / formas.size()},
                    {"recebido", nullptr},
                    {"troco", nullptr},
                    {"fora_do_sistema", false}});
  json pedido = {{"empresa_id", empresa},
                 {"vendedor_id", "v1"},
                 {"caixa", "001"},
                 {"forma_pagamento", formas.empty() ? "Dinheiro" : formas[0]},
                 {"tipo_cartao", nullptr},
                 {"subtotal", 12.25},
                 {"total", 12.25},
                 {"desconto_pct", 0},
                 {"cupom_codigo", nullptr},
                 {"cupom_desconto", 0},
                 {"origem", "checkout"},
                 {"status", "concluido"},
                 {"entrega_endereco", nullptr},
                 {"feito_em_desktop", true},
                 {"criado_em", IsoAgora()},
                 {"cliente_id", nullptr},
                 {"cliente_nome", nullptr},
                 {"cliente_cpf_cnpj", nullptr},
                 {"valor_recebido", nullptr},
                 {"troco", nullptr},
                 {"client_ref", ref}};
  return {{"pedido", pedido},
          {"itens", itens},
          {"pagamentos", pags},
          {"local", {{"cupom", 1}, {"caixa", "001"}}},
          {"status_fila", "pendente"}};
}

class AmbienteEnviador : public PastaTemporaria {
protected:
  standin::TServidorTeste s;
  std::string fila;

  // A linha da loja semeada no servidor; cada família de testes põe o que precisa dela.
  virtual nlohmann::json LojaDoTeste() const { return {{"id", kLoja}, {"nome", "Loja Teste"}}; }

  void SetUp() override {
    PastaTemporaria::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    // O usuário de teste é da loja: o servidor só cancela pedidos da loja de quem chama.
    s.Semear({{"tabelas",
               {{"empresas", nlohmann::json::array({LojaDoTeste()})},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", kLoja}, {"papel", "caixa"}}}}}}});
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = kLoja;
    sessao.VendedorId = "v1";
    DefinirSessao(sessao);
    DefinirStatusEnvio("");
    fila = PastaDados() + "fila/";
    plat::ForceDirectories(fila);
    s.LimparLog();
  }
  void TearDown() override {
    EsperarFiosAbandonados();
    PastaTemporaria::TearDown();
  }

  // A passada roda fora do fio principal, como no fio do enviador (sem a pausa de rede do fio da tela).
  static void Passada() {
    std::thread t(UmaPassada);
    t.join();
  }
  std::string Gravar(const std::string &nome, const json &j) { return GravarTexto(nome, j.dump()); }
  std::string GravarTexto(const std::string &nome, const std::string &texto) {
    EXPECT_TRUE(plat::WriteFileAtomic(fila + nome, texto));
    return fila + nome;
  }
  // Envelhece o arquivo (última escrita no passado), para a regra dos 60 s.
  static void Envelhecer(const std::string &caminho, int segundos) {
    std::filesystem::last_write_time(caminho,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(segundos));
  }
  json Pedidos() { return s.Tabela("pedidos"); }
  int Linhas(const std::string &tabela, const std::string &pedidoId) {
    int n = 0;
    for (const auto &l : s.Tabela(tabela))
      n += l.value("pedido_id", "") == pedidoId;
    return n;
  }
  json PedidoDe(const std::string &ref) {
    for (const auto &p : Pedidos())
      if (p.value("client_ref", "") == ref)
        return p;
    return nullptr;
  }
  // Requisições feitas a um caminho (método opcional).
  int Pedidas(const std::string &caminho, const std::string &metodo = "") {
    int n = 0;
    for (const auto &l : s.Log())
      n += l.value("caminho", "") == caminho && (metodo.empty() || l.value("metodo", "") == metodo);
    return n;
  }
  bool Enviada(const std::string &nome) { return plat::FileExists(fila + "enviadas/" + nome); }
  json LerJson(const std::string &caminho) { return json::parse(Ler(caminho), nullptr, false); }
};

} // namespace teste_enviador

// Vendas do dia sobre pastas montadas no teste (fuso de São Paulo, agora do servidor fixo): quem entra na lista, a
// numeração com carrinhos cancelados, empates de horário antes e depois do envio, os arquivos que não servem, a
// releitura que não abre de novo o que não mudou; as telas do painel (busca, CPF, trava) e as máscaras do CPF.
#include "tools/uvendasdia.h"

#include "../comum/pasta_dados_teste.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

using nlohmann::json;
using namespace plat;

namespace {
namespace fs = std::filesystem;

// Uma venda como o caixa grava (só o que a lista lê).
json Venda(const std::string &criadoEm, const std::string &vendedor = "v1", double total = 10,
           const std::string &status = "concluido", int cupom = 0, const std::string &forma = "Dinheiro",
           const std::string &tipoCartao = "", const std::string &nfce = "", const std::string &chave = "") {
  json p = {{"vendedor_id", vendedor}, {"total", total}, {"status", status}, {"forma_pagamento", forma}};
  if (!criadoEm.empty())
    p["criado_em"] = criadoEm;
  if (!tipoCartao.empty())
    p["tipo_cartao"] = tipoCartao;
  json local = {{"cupom", cupom}, {"nfce", nfce}};
  if (!chave.empty())
    local["nfce_chave"] = chave;
  return {{"pedido", p}, {"itens", json::array()}, {"local", local}};
}

class VendasDia : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  std::string dados;
  std::string tzAntes;

  void SetUp() override {
    app::InitializeHeadless();
    if (const char *tz = std::getenv("TZ"))
      tzAntes = tz;
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    // Hoje é 10/03/2025 em São Paulo (UTC-3): de 03:00Z do dia 10 a 02:59:59Z do dia 11.
    FixarAgoraServidor(EncodeDateTime(2025, 3, 10, 23, 0, 0));
    dados = PastaDados();
    for (const char *p : {"fila/enviadas", "carrinhos-cancelados"})
      fs::create_directories(dados + p);
  }
  void TearDown() override {
    FixarAgoraServidor(0);
    if (tzAntes.empty())
      unsetenv("TZ");
    else
      setenv("TZ", tzAntes.c_str(), 1);
    tzset();
  }
  void Gravar(const std::string &caminho, const std::string &texto) {
    ASSERT_TRUE(WriteFileAtomic(dados + caminho, texto));
  }
  void Gravar(const std::string &caminho, const json &j) { Gravar(caminho, j.dump()); }
  // "<número>|<hora>|<marcas>|<pagamento>" de cada linha, como a lista mostra de cima para baixo.
  static std::vector<std::string> Resumo(const std::vector<TVendaDia> &lista) {
    std::vector<std::string> r;
    for (const TVendaDia &l : lista)
      r.push_back((l.CarrinhoCancelado ? std::string("carrinho") : std::to_string(l.Numero)) + "|" + l.Hora + "|" +
                  (l.Cancelada && !l.CarrinhoCancelado ? "cancelada|" : "") + l.Pagamento +
                  (l.NumeroNfce.empty() ? "" : "|nfce " + l.NumeroNfce) +
                  (l.Cupom ? "|cupom " + std::to_string(l.Cupom) : ""));
    return r;
  }
};
} // namespace

TEST_F(VendasDia, QuemEntraNaListaEComoENumerada) {
  struct Caso {
    const char *oque;
    std::vector<std::pair<std::string, std::string>> arquivos; // caminho, conteúdo
    std::vector<std::string> esperado;
  } casos[] = {
      {"carrinho cancelado entre duas vendas",
       {{"fila/a.json", Venda("2025-03-10T13:00:00Z").dump()},
        {"carrinhos-cancelados/c.json", Venda("2025-03-10T13:30:00Z", "v1", 5, "carrinho_cancelado", 0, "").dump()},
        {"fila/enviadas/b.json", Venda("2025-03-10T14:00:00Z").dump()}},
       {"2|11:00:00|Dinheiro", "carrinho|10:30:00|", "1|10:00:00|Dinheiro"}},
      {"outros vendedores, outros dias e arquivos que não servem",
       {{"fila/ontem.json", Venda("2025-03-10T02:59:59Z").dump()}, // 23:59:59 do dia 9 em São Paulo
        {"fila/fim.json", Venda("2025-03-11T02:59:59Z").dump()},   // 23:59:59 do dia 10
        {"fila/outro.json", Venda("2025-03-10T15:00:00Z", "v2").dump()},
        {"fila/semvendedor.json", Venda("2025-03-10T15:00:00Z", "").dump()},
        {"fila/semdata.json", Venda("").dump()},
        {"fila/datarui.json", Venda("2025-13-45T99:00:00Z").dump()},
        {"fila/ilegivel.json", "{\"pedido\": {\"criado_em\": \"2025-03-10T15"},
        {"fila/lista.json", "[1,2]"},
        {"fila/pedidotexto.json", R"({"pedido":"2025-03-10T15:00:00Z"})"},
        {"fila/outra.mov", Venda("2025-03-10T15:00:00Z").dump()}},
       {"1|23:59:59|Dinheiro"}},
      {"mesmo segundo: pelo nome do arquivo, não pela pasta",
       {{"fila/enviadas/b.json", Venda("2025-03-10T16:00:00Z", "v1", 1, "concluido", 7).dump()},
        {"fila/a.json", Venda("2025-03-10T16:00:00Z", "v1", 2, "concluido", 6).dump()}},
       {"2|13:00:00|Dinheiro|cupom 7", "1|13:00:00|Dinheiro|cupom 6"}},
      {"pagamentos, nota e cancelada",
       {{"fila/1.json", Venda("2025-03-10T12:00:00Z", "v1", 1, "concluido", 1, "Cartao", "Credito").dump()},
        {"fila/2.json", Venda("2025-03-10T12:01:00Z", "v1", 1, "concluido", 2, "Cartao", "Debito").dump()},
        {"fila/3.json", Venda("2025-03-10T12:02:00Z", "v1", 1, "cancelado", 3, "Cartao", "Voucher").dump()},
        {"fila/4.json", Venda("2025-03-10T12:03:00Z", "v1", 1, "concluido", 4, "Pix", "", "autorizada",
                              "35250312345678000195650010000001231000001234")
                            .dump()}},
       {"4|09:03:00|Pix|nfce 123|cupom 4", "3|09:02:00|cancelada|Cartão|cupom 3", "2|09:01:00|Cartão de Débito|cupom 2",
        "1|09:00:00|Cartão de Crédito|cupom 1"}},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    for (const char *p : {"fila/enviadas", "carrinhos-cancelados", "fila"})
      for (const auto &e : fs::directory_iterator(dados + p))
        if (e.is_regular_file())
          fs::remove(e.path());
    for (const auto &[caminho, texto] : k.arquivos)
      Gravar(caminho, texto);
    TLeitorVendasDia leitor;
    EXPECT_EQ(Resumo(leitor.Ler(dados, "v1")), k.esperado);
  }
}

TEST_F(VendasDia, EnvioNaoMudaONumeroEReaberturaNaoReleONaoMudado) {
  Gravar("fila/b.json", Venda("2025-03-10T16:00:00Z", "v1", 1, "concluido", 7));
  Gravar("fila/a.json", Venda("2025-03-10T16:00:00Z", "v1", 2, "concluido", 6));
  Gravar("fila/c.json", Venda("2025-03-10T17:00:00Z", "v1", 3, "concluido", 8));
  // Um arquivo escrito antes de ontem nem é aberto, mesmo com criado_em de hoje.
  Gravar("fila/enviadas/velho.json", Venda("2025-03-10T16:30:00Z"));
  fs::last_write_time(dados + "fila/enviadas/velho.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 800));
  TLeitorVendasDia leitor;
  const std::vector<std::string> antes = {"3|14:00:00|Dinheiro|cupom 8", "2|13:00:00|Dinheiro|cupom 7",
                                          "1|13:00:00|Dinheiro|cupom 6"};
  EXPECT_EQ(Resumo(leitor.Ler(dados, "v1")), antes);
  EXPECT_EQ(leitor.Lidos(), 3u);
  // O enviador leva "a" para "enviadas" (mesmo inode, outra pasta) e regrava "c" inteiro (inode novo).
  fs::rename(dados + "fila/a.json", dados + "fila/enviadas/a.json");
  Gravar("fila/c.json", Venda("2025-03-10T17:00:00Z", "v1", 3, "cancelado", 8));
  const auto lista = leitor.Ler(dados, "v1");
  EXPECT_EQ(Resumo(lista), (std::vector<std::string>{"3|14:00:00|cancelada|Dinheiro|cupom 8",
                                                     "2|13:00:00|Dinheiro|cupom 7", "1|13:00:00|Dinheiro|cupom 6"}));
  EXPECT_EQ(lista.back().Arquivo, dados + "fila/enviadas/a.json");
  EXPECT_EQ(leitor.Lidos(), 5u); // só "a" na pasta nova e "c" regravado
  leitor.Ler(dados, "v1");
  EXPECT_EQ(leitor.Lidos(), 5u);
  // Acima do limite de tamanho do enviador não é venda: nem é lido.
  Gravar("fila/grande.json", std::string(9u << 20, ' '));
  EXPECT_EQ(leitor.Ler(dados, "v1").size(), 3u);
  EXPECT_EQ(leitor.Lidos(), 5u);
}

TEST_F(VendasDia, TelasDoPainel) {
  Gravar("fila/1.json", Venda("2025-03-10T12:00:00Z", "v1", 1, "concluido", 12));
  Gravar("carrinhos-cancelados/c.json", Venda("2025-03-10T12:30:00Z", "v1", 5, "carrinho_cancelado"));
  Gravar("fila/2.json", Venda("2025-03-10T13:00:00Z", "v1", 2, "cancelado", 13));
  Gravar("fila/3.json", Venda("2025-03-10T14:00:00Z", "v1", 3, "concluido", 14, "Pix", "", "autorizada"));
  TPainelVDia p;
  std::vector<std::string> reimpressos;
  p.OnReimprimir = [&](const std::string &a) { reimpressos.push_back(fs::path(a).filename().string()); };
  p.Abrir("v1", false);
  ASSERT_EQ(p.Lista.size(), 4u); // 3 (Venda 3), 2 cancelada, carrinho, 1
  EXPECT_EQ(p.Selecionado, 0);
  // As setas pulam canceladas e carrinhos.
  p.KeyDown(VK_DOWN);
  EXPECT_EQ(p.Selecionado, 3);
  p.KeyDown(VK_DOWN);
  EXPECT_EQ(p.Selecionado, 3);
  p.KeyDown(VK_UP);
  EXPECT_EQ(p.Selecionado, 0);
  // F9 numa venda com nota: só a mensagem.
  p.KeyDown(VK_F1 + 8);
  EXPECT_FALSE(p.CpfAberto);
  EXPECT_EQ(p.Mensagem, "Essa venda já tem nota fiscal. Depois de emitida, não dá mais para colocar CPF.");
  // Busca: o primeiro 0 não entra; "12" acha o cupom 12; o carrinho some com a busca.
  p.KeyPress("0");
  p.KeyPress("1");
  p.KeyPress("2");
  EXPECT_EQ(p.Filtro, "12");
  EXPECT_EQ(p.Selecionado, 3);
  EXPECT_FALSE(p.PassaFiltro(2));
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(reimpressos, std::vector<std::string>{"1.json"});
  // A busca por número da venda: "1" é a venda 1, cupom 12.
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.Filtro, "1");
  EXPECT_EQ(p.Selecionado, 3);
  p.KeyDown(VK_ESCAPE);
  EXPECT_TRUE(p.Filtro.empty());
  EXPECT_TRUE(p.Visivel);
  // CPF na nota sem a NFC-e neste caixa: a tela fica com a mensagem.
  p.KeyDown(VK_DOWN);
  p.KeyDown(VK_F1 + 8);
  ASSERT_TRUE(p.CpfAberto);
  for (const char *c : {"5", "2", "9", "x"})
    p.KeyPress(c);
  EXPECT_EQ(p.CpfDigitos, "529");
  p.KeyDown(VK_RETURN);
  EXPECT_TRUE(p.CpfAberto);
  EXPECT_EQ(p.CpfErro, "Nota fiscal indisponível.");
  // Com o evento ligado: sem CPF também pede, e a lista volta com a mensagem verde.
  std::string pedido = "?";
  p.OnEmitirNfce = [&](const std::string &, const std::string &digitos, std::string &) {
    pedido = digitos;
    return true;
  };
  p.KeyDown(VK_BACK);
  p.KeyDown(VK_BACK);
  p.KeyDown(VK_BACK);
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(pedido, "");
  EXPECT_FALSE(p.CpfAberto);
  EXPECT_EQ(p.Mensagem, "Nota fiscal emitida.");
  EXPECT_TRUE(p.MensagemOk);
  // O botão Cancelar abre o formulário do cancelamento; Esc fecha o formulário, e depois o painel.
  auto tela = Canvas::Offscreen(1024, 768);
  p.Paint(*tela, 1024, 768);
  const auto g = p.Geometria(1024, 768);
  ASSERT_FALSE(g.Linhas.empty());
  const TRect r = g.Linhas[0].Cancelar;
  p.MouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_EQ(p.UltimaAcao, "cancelar");
  EXPECT_TRUE(p.CancelAberto);
  EXPECT_EQ(p.CancelIndice, g.Linhas[0].Indice);
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.CancelAberto);
  EXPECT_TRUE(p.Visivel);
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);
}

TEST_F(VendasDia, TrancadoPedeOResponsavel) {
  TPainelVDia p;
  std::vector<std::string> conferidas;
  std::string resposta;
  p.OnConferirSenha = [&](const std::string &t, std::string &mensagem) {
    conferidas.push_back(t);
    mensagem = resposta;
    return t == "certa";
  };
  p.Abrir("v1", true);
  EXPECT_TRUE(p.Trancado);
  p.KeyPress("x"); // sem o campo, nada entra
  EXPECT_TRUE(p.Senha.empty());
  p.KeyDown(VK_RETURN);
  EXPECT_TRUE(p.EntradaSenha);
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(p.MensagemTrava, "Digite a senha ou o código de quem pode liberar.");
  for (const char *c : {"ç", "ã", "o"})
    p.KeyPress(c);
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.Senha, "çã");
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(conferidas, std::vector<std::string>{"çã"});
  EXPECT_EQ(p.MensagemTrava, "Senha ou código não confere.");
  EXPECT_TRUE(p.Senha.empty());
  resposta = "Senha incorreta.";
  p.KeyPress("e");
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(p.MensagemTrava, "Senha incorreta.");
  // Esc esconde o campo; o segundo fecha.
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.EntradaSenha);
  EXPECT_TRUE(p.Visivel);
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);
  p.Abrir("v1", true);
  p.KeyDown(VK_RETURN);
  for (const char *c : {"c", "e", "r", "t", "a"})
    p.KeyPress(c);
  p.KeyDown(VK_RETURN);
  EXPECT_FALSE(p.Trancado);
  EXPECT_TRUE(p.MensagemTrava.empty());
}

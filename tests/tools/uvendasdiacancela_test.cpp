// O formulário de cancelamento das Vendas do Dia: as teclas (campo ativo, pedido ao celular uma vez por abertura,
// Backspace e limites por caractere), os cliques e os tiques do pedido ao celular (a liberação confirma uma vez, só
// a do pedido desta abertura; a recusa diz quem recusou).
#include "tools/uvendasdia.h"

#include "../comum/pasta_dados_teste.h"
#include "core/auth/ucelular.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

using nlohmann::json;
using namespace plat;

namespace {
namespace fs = std::filesystem;

class CancelaNoPainel : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  TPainelVDia p;
  std::vector<std::string> pedidos;    // "índice|motivo" de cada OnPedirLiberacao
  std::vector<std::string> cancelados; // "arquivo|motivo|código" de cada OnCancelarVenda
  bool resposta = false;
  std::string mensagemResposta = "O servidor não cancelou esta venda.";

  void SetUp() override {
    app::InitializeHeadless();
    setenv("TZ", "UTC", 1);
    tzset();
    FixarAgoraServidor(EncodeDateTime(2025, 3, 10, 18, 0, 0));
    const std::string dados = PastaDados();
    fs::create_directories(dados + "fila/enviadas");
    for (int i = 1; i <= 2; ++i) {
      const json v = {{"pedido",
                       {{"vendedor_id", "v1"},
                        {"total", 10 * i},
                        {"status", "concluido"},
                        {"forma_pagamento", "Dinheiro"},
                        {"criado_em", "2025-03-10T1" + std::to_string(i) + ":00:00Z"}}},
                      {"itens", json::array()},
                      {"local", {{"cupom", i}}}};
      ASSERT_TRUE(WriteFileAtomic(dados + "fila/" + std::to_string(i) + ".json", v.dump()));
    }
    p.OnPedirLiberacao = [this](int i, const std::string &motivo) {
      pedidos.push_back(std::to_string(i) + "|" + motivo);
    };
    p.OnCancelarVenda = [this](const std::string &arquivo, const std::string &motivo, std::string &mensagem,
                               const std::string &codigo) {
      cancelados.push_back(fs::path(arquivo).filename().string() + "|" + motivo + "|" + codigo);
      if (!resposta)
        mensagem = mensagemResposta;
      return resposta;
    };
    p.Abrir("v1");
    ASSERT_EQ(p.Lista.size(), 2u);
    EncerrarLiberacao(false);
  }
  void TearDown() override {
    EncerrarLiberacao(false);
    FixarAgoraServidor(0);
    unsetenv("TZ");
    tzset();
  }
  void Digitar(const std::string &texto) {
    for (size_t i = 0; i < texto.size();) {
      const unsigned char b = static_cast<unsigned char>(texto[i]);
      const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      p.KeyPress(texto.substr(i, n));
      i += n;
    }
  }
  void Abrir(int i = 0) {
    p.AbrirCancelamento(i);
    ASSERT_TRUE(p.CancelAberto);
  }
};

TEST_F(CancelaNoPainel, MotivoCurtoNaoPedeEDepoisRecusa) {
  Abrir();
  Digitar("ab");
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(p.CancelCampo, 1);
  EXPECT_TRUE(pedidos.empty());
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(p.CancelMensagem, "Descreva o motivo (pelo menos 3 letras).");
  EXPECT_EQ(p.CancelCampo, 0);
  EXPECT_TRUE(cancelados.empty());
  // Três caracteres contam, não bytes: "çã" são quatro bytes e ainda não servem.
  p.CancelMotivo = "çã";
  p.KeyDown(VK_TAB);
  EXPECT_TRUE(pedidos.empty());
  p.KeyDown(VK_TAB);
  p.CancelMotivo = "ção";
  p.KeyDown(VK_TAB);
  EXPECT_EQ(pedidos, std::vector<std::string>{"0|ção"});
}

TEST_F(CancelaNoPainel, UmPedidoPorAberturaESemCodigoNemLiberacao) {
  Abrir(1);
  Digitar("  cliente desistiu ");
  p.KeyDown(VK_TAB);
  p.KeyDown(VK_UP);
  p.KeyDown(VK_DOWN);
  p.KeyDown(VK_TAB);
  EXPECT_EQ(pedidos, std::vector<std::string>{"1|cliente desistiu"});
  EXPECT_TRUE(p.AguardaLiberacao());
  EXPECT_EQ(p.CancelCampo, 0);
  p.KeyDown(VK_RETURN); // ao código, sem outro pedido
  EXPECT_EQ(pedidos.size(), 1u);
  p.KeyDown(VK_RETURN); // no campo do código, vazio e sem liberação
  EXPECT_EQ(p.CancelMensagem, "Peça a liberação pelo celular, ou digite o código ou a senha do responsável.");
  EXPECT_EQ(p.CancelCampo, 1);
  // Esc fecha (o motivo fica para a próxima abertura, que começa do zero e pode pedir de novo).
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.CancelAberto);
  EXPECT_FALSE(p.AguardaLiberacao());
  EXPECT_TRUE(p.Visivel);
  Abrir(1);
  EXPECT_TRUE(p.CancelMotivo.empty());
  Digitar("outro motivo");
  p.KeyDown(VK_RETURN);
  EXPECT_EQ(pedidos.size(), 2u);
}

// Os tiques do pedido ao celular, em ordem: os textos de cada estado, a liberação que confirma uma vez só (depois
// de falhar, só com Enter), e a recusa que diz quem recusou e deixa pedir de novo.
TEST_F(CancelaNoPainel, TiquesDoPedidoAoCelular) {
  Abrir();
  Digitar("cliente desistiu");
  p.KeyDown(VK_RETURN);
  ASSERT_EQ(pedidos.size(), 1u);
  struct Passo {
    TEstadoLiberacao estado;
    const char *decisor;
    const char *texto;
    size_t cancelados;
  };
  const std::vector<Passo> passos = {
      {elEnviando, "", "Enviando o pedido ao celular do responsável…", 0},
      {elAguardando, "", "Pedido enviado ao celular do responsável. Aguardando… (ou digite o código / a senha)", 0},
      {elSemInternet, "", "Sem internet: digite o código do celular ou a senha do responsável.", 0},
      {elLiberado, "Marta", "", 1},
      {elLiberado, "Marta", "", 1}, // o tique seguinte não confirma de novo
  };
  for (const Passo &s : passos) {
    SCOPED_TRACE(s.estado);
    SimularLiberacao(s.estado, s.decisor);
    p.AcompanharLiberacao();
    EXPECT_EQ(p.CancelLiberacao, s.texto);
    EXPECT_EQ(cancelados.size(), s.cancelados);
  }
  EXPECT_EQ(cancelados[0], "2.json|cliente desistiu|"); // a lista vem da mais nova: o índice 0 é a venda 2
  EXPECT_EQ(p.CancelMensagem, mensagemResposta);
  EXPECT_TRUE(p.CancelAberto);
  // Enter com a liberação ainda valendo confirma de novo, agora com sucesso.
  resposta = true;
  p.KeyDown(VK_RETURN);
  ASSERT_EQ(cancelados.size(), 2u);
  EXPECT_FALSE(p.CancelAberto);
  EXPECT_EQ(p.Mensagem, "Venda cancelada.");
  EXPECT_TRUE(p.MensagemOk);
}

TEST_F(CancelaNoPainel, RecusaDizQuemEPedeDeNovo) {
  Abrir();
  Digitar("cliente desistiu");
  p.KeyDown(VK_TAB);
  SimularLiberacao(elRecusado, "Paulo");
  p.AcompanharLiberacao();
  EXPECT_EQ(p.CancelMensagem, "Paulo recusou o cancelamento.");
  EXPECT_EQ(EstadoLiberacao(), elNada);
  EXPECT_FALSE(p.CancelPedido);
  p.KeyDown(VK_TAB);
  p.KeyDown(VK_TAB);
  EXPECT_EQ(pedidos.size(), 2u);
}

// Uma liberação que não é do pedido desta abertura não cancela nada; abrir o formulário encerra o pedido anterior.
TEST_F(CancelaNoPainel, LiberacaoDeOutroPedidoNaoVale) {
  SimularLiberacao(elLiberado, "Marta");
  Abrir();
  EXPECT_EQ(EstadoLiberacao(), elNada);
  Digitar("cliente desistiu");
  // Chegam sem que este formulário tenha pedido: nada acontece.
  SimularLiberacao(elLiberado, "Marta");
  p.AcompanharLiberacao();
  EXPECT_TRUE(cancelados.empty());
  SimularLiberacao(elRecusado, "Paulo");
  p.AcompanharLiberacao();
  EXPECT_TRUE(p.CancelMensagem.empty());
}

TEST_F(CancelaNoPainel, CodigoDigitadoBackspaceELimites) {
  Abrir();
  Digitar("maçã");
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.CancelMotivo, "maç"); // o "ã" sai inteiro
  p.CancelMotivo = std::string(119, 'a');
  Digitar("ç"); // dois bytes não cabem no 120º
  EXPECT_EQ(p.CancelMotivo.size(), 119u);
  Digitar("b");
  EXPECT_EQ(p.CancelMotivo.size(), 120u);
  p.CancelMotivo = "cliente desistiu";
  p.KeyDown(VK_TAB);
  Digitar("sẽnha");
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.CancelCodigo, "sẽnh");
  p.KeyDown(VK_RETURN);
  ASSERT_EQ(cancelados.size(), 1u);
  EXPECT_EQ(cancelados[0], "2.json|cliente desistiu|sẽnh");
  EXPECT_TRUE(p.CancelCodigo.empty()); // o código nunca fica depois de uma tentativa
  EXPECT_EQ(p.CancelMotivo, "cliente desistiu");
  EXPECT_EQ(p.CancelCampo, 1);
}

// O código de 1 a 4 números aparece como foi digitado; uma senha, só como pontos.
TEST(CampoDoCodigo, NumerosOuPontos) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"", ""}, {"0", "0"}, {"0042", "0042"}, {"00421", "•••••"}, {"ab", "••"}, {"çé", "••"}, {"12a", "•••"}};
  for (const auto &[digitado, visto] : casos) {
    SCOPED_TRACE(digitado);
    EXPECT_EQ(TextoCodigoOuSenha(digitado), visto);
  }
}

// As mensagens longas do cancelamento (a do motivo curto com nota, a da nota em contingência, a da senha sem
// internet) quebram em linhas entre o código e os botões e aparecem inteiras, em vez de uma linha cortada com "…".
TEST_F(CancelaNoPainel, MensagemLongaQuebraSemPerderPalavras) {
  Abrir();
  for (const char *mensagem :
       {"Como essa venda tem nota fiscal, o motivo precisa ter 15 letras (exigência da SEFAZ).",
        "A nota dessa venda está em contingência. Espere ela ser transmitida (até 10 minutos) para cancelar.",
        "Sem internet e este computador ainda não guardou as senhas de quem libera. Tente com a internet."}) {
    for (auto [w, h] : {std::pair{1024, 768}, std::pair{1280, 800}, std::pair{1920, 1080}}) {
      SCOPED_TRACE(std::string(mensagem) + " em " + std::to_string(w) + "x" + std::to_string(h));
      p.CancelMensagem = mensagem;
      std::vector<std::string> textos, cortados;
      DefinirTextosDesenhados(&textos);
      DefinirTextosCortados(&cortados);
      auto tela = Canvas::Offscreen(w, h);
      p.Paint(*tela, w, h);
      DefinirTextosDesenhados(nullptr);
      DefinirTextosCortados(nullptr);
      EXPECT_NE(std::find(textos.begin(), textos.end(), mensagem), textos.end());
      EXPECT_EQ(std::find(cortados.begin(), cortados.end(), mensagem), cortados.end());
      const auto g = p.Geometria(w, h);
      EXPECT_LE(g.CancelMensagem.Bottom, g.CancelConfirmar.Top); // o botão não cobre a última linha
    }
  }
}

// Os cliques caem no que foi desenhado: campos, confirmar e voltar.
TEST_F(CancelaNoPainel, CliquesNaGeometriaDoDesenho) {
  Abrir();
  auto tela = Canvas::Offscreen(1024, 768);
  p.Paint(*tela, 1024, 768);
  const auto g = p.Geometria(1024, 768);
  auto clicar = [&](const TRect &r) { p.MouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); };
  clicar(g.CancelCodigoCampo);
  EXPECT_EQ(p.CancelCampo, 1);
  clicar(g.CancelMotivoCampo);
  EXPECT_EQ(p.CancelCampo, 0);
  clicar(g.CancelConfirmar);
  EXPECT_EQ(p.CancelMensagem, "Descreva o motivo (pelo menos 3 letras).");
  clicar(g.CancelVoltar);
  EXPECT_FALSE(p.CancelAberto);
}

} // namespace

// O cadastro de cliente: máscaras, o texto de abertura, as regras dos campos, o CEP contra o serviço de mentira
// (uma consulta, prazo total, respostas estranhas) e o salvamento online (sem rede, 401, recusas).
#include "tools/ucadcliente.h"

#include "../comum/loja_substituto.h"
#include "../comum/pasta_dados_teste.h"
#include "core/net/ucep.h"
#include "platform/app.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <chrono>

using nlohmann::json;

namespace {

TEST(CadastroCliente, Mascaras) {
  struct Caso {
    int campo;
    const char *digitos, *mostrado;
  } casos[] = {
      {ccCelular, "1", "1"},
      {ccCelular, "11", "11"},
      {ccCelular, "119", "(11) 9"},
      {ccCelular, "119876", "(11) 9876"},
      {ccCelular, "1198765", "(11) 9876-5"},
      {ccCelular, "1134567890", "(11) 3456-7890"},
      {ccCelular, "11987654321", "(11) 98765-4321"},
      {ccDocumento, "529", "529"},
      {ccDocumento, "529982", "529.982"},
      {ccDocumento, "529982247", "529.982.247"},
      {ccDocumento, "5299822472", "529.982.247-2"},
      {ccDocumento, "52998224725", "529.982.247-25"},
      {ccDocumento, "112223330001", "11.222.333/0001-"},
      {ccDocumento, "11222333000181", "11.222.333/0001-81"},
      {ccCep, "01310", "01310"},
      {ccCep, "013101", "01310-1"},
      {ccCep, "01310100", "01310-100"},
      {ccNome, "Zé", "Zé"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.digitos);
    EXPECT_EQ(TextoCampo(c.campo, c.digitos), c.mostrado);
  }
}

// A mensagem de sem internet, a mais longa, aparece inteira: em duas linhas na largura do painel, não cortada com
// reticências numa só. Nas telas em que ela não cabe numa linha (a do teste sob o Xvfb é a de 1280).
TEST(CadastroCliente, MensagemLongaQuebraEmDuasLinhas) {
  plat::app::InitializeHeadless();
  for (const auto &[w, h] : {std::pair{1024, 768}, std::pair{1280, 800}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TPainelCadCliente p;
    p.Abrir("Zeca", -1);
    p.Mensagem = "Sem internet. O cadastro precisa de conexão pra não criar cliente duplicado.";
    auto c = plat::Canvas::Offscreen(w, h);
    p.Paint(*c, w, h);
    const auto g = p.Geometria(w, h);
    // Faixas de linhas com pixels avermelhados entre o topo da mensagem e os botões.
    int faixas = 0;
    bool naFaixa = false;
    for (int y = g.Mensagem; y < g.Salvar.Top; ++y) {
      bool vermelho = false;
      for (int x = g.Painel.Left; x < w && !vermelho; ++x) {
        const uint32_t px = c->PixelAt(x, y);
        const int r = (px >> 16) & 0xFF, gr = (px >> 8) & 0xFF, b = px & 0xFF;
        vermelho = r > 150 && gr < 120 && b < 120;
      }
      faixas += vermelho && !naFaixa;
      naFaixa = vermelho;
    }
    EXPECT_EQ(faixas, 2);
    EXPECT_GE(g.Salvar.Top, g.Mensagem + 40); // os botões não cobrem a segunda linha
  }
}

TEST(CadastroCliente, TextoDeAberturaERegrasDosCampos) {
  plat::app::InitializeHeadless();
  struct Caso {
    const char *texto;
    int campo;
    const char *valor;
  } casos[] = {
      {"(11) 98765-4321", ccCelular, "11987654321"},
      {"11 3456-7890", ccCelular, "1134567890"},
      {"11987654321", ccDocumento, "11987654321"}, // sem espaço, traço ou parêntese: documento
      {"529.982.247-25", ccDocumento, "52998224725"},
      {"11.222.333/0001-81 99", ccDocumento, "11222333000181"}, // só os 14 primeiros
      {"Maria 3", ccNome, "Maria 3"},
  };
  TPainelCadCliente p;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.texto);
    p.Abrir(c.texto, -1);
    EXPECT_EQ(p.Campos[c.campo], c.valor);
    EXPECT_FALSE(p.Editando);
    EXPECT_EQ(p.Ativo, 0);
  }

  p.Abrir("", -1);
  p.Ativo = ccUf;
  for (const char *ch : {"s", "1", "p", "x"})
    p.KeyPress(ch);
  EXPECT_EQ(p.Campos[ccUf], "SP");
  p.Ativo = ccCelular;
  for (const char *ch : {"1", "a", "2", "é"})
    p.KeyPress(ch);
  EXPECT_EQ(p.Campos[ccCelular], "12");
  // O máximo vale para o resultado: um caractere de dois bytes no 80º byte não entra; nem controles.
  p.Ativo = ccNome;
  p.Campos[ccNome] = std::string(79, 'a');
  p.KeyPress("ã");
  p.KeyPress("\t");
  EXPECT_EQ(p.Campos[ccNome].size(), 79u);
  p.KeyPress("b");
  EXPECT_EQ(p.Campos[ccNome].size(), 80u);
  p.Campos[ccNome] = "Joã";
  p.KeyDown(plat::VK_BACK);
  EXPECT_EQ(p.Campos[ccNome], "Jo");
  // Tab e setas dão a volta.
  p.Ativo = ccUf;
  p.KeyDown(plat::VK_TAB);
  EXPECT_EQ(p.Ativo, ccNome);
  p.KeyDown(plat::VK_UP);
  EXPECT_EQ(p.Ativo, ccUf);
  // Valores de fora entram pela regra do campo.
  EXPECT_EQ(AjustarCampo(ccUf, "s.p-x"), "SP");
  EXPECT_EQ(AjustarCampo(ccNumero, "12345678901ã"), "1234567890");
  EXPECT_EQ(AjustarCampo(ccBairro, std::string(39, 'a') + "ã"), std::string(39, 'a'));
  EXPECT_EQ(AjustarCampo(ccCidade, "Lins\n\x01"), "Lins");
}

class CadastroServidor : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  standin::TServidorTeste s;
  TPainelCadCliente p;
  std::vector<TCliente> salvos;

  void SetUp() override {
    plat::app::InitializeHeadless();
    EntrarNoSubstituto(s, {"loja-f"});
    DefinirEnderecoCep(s.Url());
    p.OnSalvo = [this](const TCliente &c) { salvos.push_back(c); };
  }
  void TearDown() override {
    DefinirSessao(TSessao{});
    EsperarFiosAbandonados();
  }
  int Consultas(const std::string &caminho) {
    int n = 0;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == caminho)
        ++n;
    return n;
  }
  void DigitarCep(const std::string &cep) {
    p.Ativo = ccCep;
    p.Campos[ccCep].clear();
    for (char ch : cep)
      p.KeyPress(std::string(1, ch));
  }
};

TEST_F(CadastroServidor, CepPreencheUmaVezEFalhasNaoMexem) {
  p.Abrir("", -1);
  DigitarCep("01310100");
  EXPECT_EQ(Consultas("/ws/01310100/json/"), 1);
  EXPECT_EQ(p.Campos[ccLogradouro], "Avenida Paulista");
  EXPECT_EQ(p.Campos[ccBairro], "Bela Vista");
  EXPECT_EQ(p.Campos[ccCidade], "São Paulo");
  EXPECT_EQ(p.Campos[ccUf], "SP");
  EXPECT_EQ(p.Ativo, ccNumero);
  DigitarCep("01310100"); // o mesmo CEP de novo: nenhuma consulta
  EXPECT_EQ(Consultas("/ws/01310100/json/"), 1);

  // "erro", resposta que não é JSON e resposta enorme: nada muda.
  p.Campos[ccLogradouro] = "Minha rua";
  DigitarCep("99999999");
  s.ModoCep("naojson");
  DigitarCep("20040020");
  s.ModoCep("enorme");
  DigitarCep("16400000");
  EXPECT_EQ(p.Campos[ccLogradouro], "Minha rua");
  EXPECT_TRUE(p.Mensagem.empty());

  // O serviço que pinga um byte por vez devolve o formulário dentro de 11 s.
  s.ModoCep("pingando");
  const auto inicio = std::chrono::steady_clock::now();
  DigitarCep("01310101");
  const double s_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_LT(s_, 12.5);
  EXPECT_EQ(p.Campos[ccLogradouro], "Minha rua");
}

TEST_F(CadastroServidor, Salvar) {
  // Recusas locais: nada vai ao servidor.
  p.Abrir("M", -1);
  p.Salvar();
  EXPECT_EQ(p.Mensagem, "Digite o nome do cliente.");
  p.Campos[ccNome] = "Maria";
  p.Campos[ccDocumento] = "12345678900";
  p.Salvar();
  EXPECT_EQ(p.Mensagem, "CPF ou CNPJ inválido. Confira os números.");
  EXPECT_EQ(Consultas("/api/pdv/cliente"), 0);

  // Certo: o corpo vai com as máscaras; o cliente volta só com dígitos.
  p.Campos[ccDocumento] = "52998224725";
  p.Campos[ccCelular] = "11987654321";
  p.Campos[ccCep] = "01310100";
  p.Campos[ccLogradouro] = "Av. Paulista";
  p.Campos[ccNumero] = "1000";
  p.Campos[ccUf] = "SP";
  EXPECT_EQ(p.CorpoSalvar(), R"({"id":null,"nome":"Maria","contato":"(11) 98765-4321","documento":"529.982.247-25",)"
                             R"("cep":"01310-100","logradouro":"Av. Paulista","numero":"1000","complemento":"",)"
                             R"("bairro":"","cidade":"","uf":"SP"})");
  p.Salvar();
  ASSERT_EQ(salvos.size(), 1u) << p.Mensagem;
  EXPECT_FALSE(p.Visivel);
  EXPECT_FALSE(salvos[0].id.empty());
  EXPECT_EQ(salvos[0].cpf_cnpj, "52998224725");
  EXPECT_EQ(salvos[0].contato, "11987654321");
  EXPECT_EQ(salvos[0].endereco, "Av. Paulista, 1000/SP");

  // O mesmo CPF de novo: a recusa do servidor fica no formulário.
  p.Abrir("Outra", -1);
  p.Campos[ccDocumento] = "52998224725";
  p.Salvar();
  EXPECT_EQ(p.Mensagem, "CPF já cadastrado");
  EXPECT_TRUE(p.Visivel);

  // 401: uma renovação e exatamente uma repetição.
  s.LimparLog();
  p.Campos[ccDocumento].clear();
  s.FalharProximas("POST", "/api/pdv/cliente", 1, {401, R"({"ok":false})"});
  p.Salvar();
  EXPECT_EQ(salvos.size(), 2u) << p.Mensagem;
  EXPECT_EQ(Consultas("/api/pdv/cliente"), 2);
  EXPECT_EQ(s.Chamadas("token:refresh_token"), 1);

  // Cliente sem id ou resposta estranha: não foi salvo.
  for (const char *corpo : {R"({"ok":true,"cliente":{"id":"","nome":"X"}})", "[1]", R"({"ok":true})"}) {
    SCOPED_TRACE(corpo);
    p.Abrir("Zeca", -1);
    s.FalharProximas("POST", "/api/pdv/cliente", 1, {200, corpo});
    p.Salvar();
    EXPECT_EQ(p.Mensagem, "Não foi possível salvar.");
    EXPECT_EQ(salvos.size(), 2u);
  }

  // Sem resposta: a frase de sem internet, nada guardado.
  p.Abrir("Zeca", -1);
  s.FalharProximas("POST", "/api/pdv/cliente", 1, {0, "", 0, true});
  p.Salvar();
  EXPECT_EQ(p.Mensagem, "Sem internet. O cadastro precisa de conexão pra não criar cliente duplicado.");
  EXPECT_EQ(salvos.size(), 2u);
  EXPECT_TRUE(p.Visivel);
  EXPECT_FALSE(p.Salvando);
  MarcarRede(true);
}

} // namespace

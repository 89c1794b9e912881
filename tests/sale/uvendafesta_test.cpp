// Festas, aniversário e exemplo na janela de venda: a pergunta do aniversário contra o servidor substituto, a festa
// que o relógio mostra uma vez por dia (também sem gravar ao lado do executável), o carrinho de exemplo e o aviso de
// versão nova do demo.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "core/uaniversario.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "data/uclientes.h"
#include "tools/ufesta.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A janela com a pasta "do executável" num lugar do teste; sem servidor a não ser o do teste que o sobe.
class FestaNaVenda : public AmbienteVenda {
protected:
  TEnderecos enderecosFesta;
  void SetUp() override {
    AmbienteVenda::SetUp();
    // Nenhum servidor responde, a não ser o que o teste sobe.
    enderecosFesta = Enderecos();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
    DefinirPastaExecutavelTeste(raiz + "/prog");
    std::filesystem::create_directories(raiz + "/prog");
    EsquecerAniversariosEFestas();
  }
  void TearDown() override {
    venda.reset();
    ::Demo = false;
    DefinirEnderecos(enderecosFesta);
    MarcarRede(true);
    DefinirPastaExecutavelTeste("");
    EsquecerAniversariosEFestas();
    LimparClientes();
    AmbienteVenda::TearDown();
  }
  static void Volta() { plat::test_clock::Advance(500); }
};

class AniversarioNoServidor : public FestaNaVenda {
protected:
  standin::TServidorTeste s;
  standin::TServidorTeste::Tokens t;

  void SetUp() override {
    FestaNaVenda::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    s.Semear({{"tabelas",
               {{"empresas", {{{"id", "loja-t"}, {"nome", "Mercado Teste"}}, {{"id", "loja-o"}, {"nome", "Outra"}}}},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", "loja-t"}, {"papel", "caixa"}}}},
                {"vendedores",
                 {{{"id", "v1"}, {"empresa_id", "loja-t"}, {"nome", "Ana Souza"}},
                  {{"id", "v2"}, {"empresa_id", "loja-t"}, {"nome", "Bia"}, {"data_nascimento", "1985-07-20"}},
                  {{"id", "vo"}, {"empresa_id", "loja-o"}, {"nome", "De Fora"}}}}}}});
    Entrar("v1");
    s.LimparLog();
  }
  // Tokens que valem, como o novo login deixa (ele também limpa a sessão perdida).
  void Entrar(const std::string &vendedor) {
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.EmpresaId = "loja-t";
      x.VendedorId = vendedor;
      x.Nascimento.clear();
    });
    DefinirSessaoPerdida(false);
  }
  void TearDown() override {
    EsperarFiosAbandonados();
    DefinirDiferencaRelogio(0);
    FestaNaVenda::TearDown();
  }
  // A pergunta aberta com os dígitos e Enter.
  void Gravar(TFormVenda &v, const std::string &digitos) {
    v.Aniversario.Mostrar(plat::GetTickCount64(), 60000);
    v.Aniversario.Digitos = digitos;
    v.GravarAniversario();
  }
  std::string NascimentoNoServidor(const std::string &id) {
    for (const json &l : s.Tabela("vendedores"))
      if (l["id"] == id)
        return l["data_nascimento"].is_string() ? l["data_nascimento"].get<std::string>() : "";
    return "?";
  }
};

TEST_F(AniversarioNoServidor, DatasDigitadasERespostasDoServidor) {
  struct Caso {
    const char *vendedor, *digitos;
    const char *mensagem; // vazio = gravou
    const char *noServidor, *corpo;
  };
  const char *kFormato = "Digite o dia e o mês (ex.: 1503) ou com o ano (15031990).";
  const std::vector<Caso> casos = {
      {"v1", "15031990", "", "1990-03-15", R"({"vendedor_id":"v1","dia":15,"mes":3,"ano":1990})"},
      {"v1", "2902", "", "2000-02-29", R"({"vendedor_id":"v1","dia":29,"mes":2,"ano":null})"},
      {"v2", "0108", "", "1985-08-01", R"({"vendedor_id":"v2","dia":1,"mes":8,"ano":null})"},
      // Recusados aqui: nada vai ao servidor.
      {"v1", "29022023", "Dia inválido.", nullptr, nullptr},
      {"v1", "1513", "Mês inválido.", nullptr, nullptr},
      {"v1", "150", kFormato, nullptr, nullptr},
      {"v1", "15030000", kFormato, nullptr, nullptr},
      {"v1", "15032099", kFormato, nullptr, nullptr},
      // A recusa do servidor vira a mensagem da pergunta.
      {"vo", "1503", "Vendedor não encontrado nesta loja.", nullptr,
       R"({"vendedor_id":"vo","dia":15,"mes":3,"ano":null})"},
  };
  TFormVenda &v = Abrir();
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.vendedor) + " " + c.digitos);
    Entrar(c.vendedor);
    s.LimparLog();
    const std::string antes = LerAniversario(c.vendedor);
    Gravar(v, c.digitos);
    const json log = s.Log();
    if (c.corpo) {
      ASSERT_EQ(log.size(), 1u) << log.dump();
      EXPECT_EQ(log[0]["caminho"], "/api/pdv/aniversario");
      EXPECT_EQ(log[0]["corpo"], c.corpo);
    } else {
      EXPECT_TRUE(log.empty()) << log.dump();
    }
    if (*c.mensagem == 0) {
      EXPECT_FALSE(v.Aniversario.Aberto());
      EXPECT_EQ(NascimentoNoServidor(c.vendedor), c.noServidor);
      EXPECT_EQ(SessaoNascimento(), c.noServidor);
      EXPECT_EQ(LerAniversario(c.vendedor), c.noServidor);
      EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Obrigado, Ana! Anotamos o seu aniversário.");
    } else {
      EXPECT_TRUE(v.Aniversario.Aberto());
      EXPECT_EQ(v.Aniversario.Mensagem, c.mensagem);
      EXPECT_EQ(LerAniversario(c.vendedor), antes);
    }
  }
  // O arquivo guarda as duas que o servidor aceitou.
  std::string texto;
  plat::ReadFile(raiz + "/prog/aniversario.txt", texto);
  EXPECT_EQ(texto, "v1=2000-02-29\nv2=1985-08-01\n");
}

TEST_F(AniversarioNoServidor, SemRespostaSemSessaoEDataEstragadaDoServidor) {
  TFormVenda &v = Abrir();
  // Resposta ok com uma data que estragaria o arquivo: a pergunta fecha, nada fica guardado.
  s.FalharProximas("POST", "/api/pdv/aniversario", 1,
                   standin::Falha{200, R"({"ok":true,"data_nascimento":"1990-03-15\nv9=2000-01-01"})"});
  Gravar(v, "1503");
  EXPECT_FALSE(v.Aniversario.Aberto());
  EXPECT_EQ(LerAniversario("v1"), "");
  EXPECT_EQ(LerAniversario("v9"), "");
  EXPECT_FALSE(plat::FileExists(raiz + "/prog/aniversario.txt"));

  // "ok" falso sem "erro".
  s.FalharProximas("POST", "/api/pdv/aniversario", 1, standin::Falha{200, R"({"ok":false})"});
  Gravar(v, "1503");
  EXPECT_EQ(v.Aniversario.Mensagem, "Não foi possível salvar.");

  // Sessão recusada e renovação recusada: 401 no fim.
  s.RecusarRenovacao(true);
  AlterarSessao([](TSessao &x) { x.Token = "token-velho"; });
  Gravar(v, "1503");
  EXPECT_TRUE(v.Aniversario.Aberto());
  EXPECT_EQ(v.Aniversario.Mensagem, "Não foi possível salvar.");
  EXPECT_EQ(NascimentoNoServidor("v1"), "");
  EXPECT_TRUE(SessaoPerdida());
  s.RecusarRenovacao(false);
  Entrar("v1");

  // A conexão cai sem resposta.
  s.FalharProximas("POST", "/api/pdv/aniversario", 1, standin::Falha{0, "", 0, true});
  Gravar(v, "1503");
  EXPECT_EQ(v.Aniversario.Mensagem, "Sem internet agora. Tente de novo daqui a pouco.");
  EXPECT_TRUE(v.Aniversario.Aberto());
}

// O Natal pelo relógio do caixa: o cartão aparece uma vez, não volta um minuto depois nem numa partida nova do
// mesmo dia, também quando a pasta do executável não aceita gravação.
TEST_F(FestaNaVenda, NatalUmaVezPorDiaComAPastaDoExecutavelSomenteLeitura) {
  DefinirPastaExecutavelTeste(raiz + "/instalado-sem-gravacao");
  plat::test_clock::Freeze(20'000'000, plat::EncodeDateTime(2025, 12, 25, 9, 0, 0));
  DefinirDiferencaRelogio(0);
  TFormVenda &v = Abrir();
  Volta();
  v.RelogioTimer();
  EXPECT_TRUE(v.Festa.Aberto());
  EXPECT_EQ(v.Festa.Tipo, kFestaNatal);
  // Pintada: o cartão e o botão para o clique.
  auto c = plat::Canvas::Offscreen(v.Largura(), v.Altura());
  v.FormPaint(*c);
  const TRect cartao = TCartaoFesta::Caixa(v.Largura(), v.Altura());
  const TRect botao = TCartaoFesta::Botao(v.Largura(), v.Altura());
  EXPECT_GT(botao.Right, botao.Left);
  // Um clique fora do botão, dentro do cartão, não fecha; no botão fecha.
  v.FormMouseDown(cartao.Left + 5, cartao.Bottom - 5);
  EXPECT_TRUE(v.Festa.Aberto());
  v.FormMouseDown(botao.Left + 2, botao.Top + 2);
  EXPECT_FALSE(v.Festa.Aberto());
  for (int i = 0; i < 130; ++i) { // mais de um minuto de relógio
    Volta();
    v.RelogioTimer();
    EXPECT_FALSE(v.Festa.Aberto());
  }
  std::string festa;
  plat::ReadFile(PastaDados() + "festa.txt", festa);
  EXPECT_EQ(festa, "20251225|1|ana souza\n");
  // Partida nova no mesmo dia: lê o arquivo da pasta de dados.
  venda.reset();
  EsquecerAniversariosEFestas();
  TFormVenda &outra = Abrir();
  Volta();
  outra.RelogioTimer();
  EXPECT_FALSE(outra.Festa.Aberto());
}

TEST_F(FestaNaVenda, AniversarioDaSessaoGuardadoAoAbrirEParabensNoDia) {
  plat::test_clock::Freeze(20'000'000, plat::EncodeDateTime(2025, 3, 10, 9, 0, 0));
  AlterarSessao([](TSessao &x) {
    x.VendedorId = "v7";
    x.Nascimento = "1991-03-10";
  });
  TFormVenda &v = Abrir();
  EXPECT_EQ(LerAniversario("v7"), "1991-03-10");
  Volta();
  v.RelogioTimer();
  EXPECT_TRUE(v.Festa.Aberto());
  EXPECT_EQ(v.Festa.Tipo, kFestaAniversario);
  EXPECT_TRUE(FestaJaMostrada("20250310|3|ana souza"));
}

// O cartão de demonstração de cada chave aparece uma vez por partida: fechado pelo "Obrigado!" ou vencido o minuto
// dele, não volta nas voltas seguintes do relógio (no demo a chave nunca vai ao disco, só fica na memória).
TEST_F(FestaNaVenda, CartaoDoDemoUmaVezPorPartida) {
  ::Demo = true;
  for (const char *chave : {"--demo-natal", "--demo-anonovo", "--demo-aniversario"}) {
    SCOPED_TRACE(chave);
    DefinirLinhaComando({"--demo", chave});
    for (const bool peloBotao : {true, false}) {
      SCOPED_TRACE(peloBotao ? "Obrigado!" : "o minuto acaba");
      venda.reset();
      EsquecerAniversariosEFestas(); // partida nova
      TFormVenda &v = Abrir();
      v.CarregarExemplo(false);
      Volta();
      v.RelogioTimer();
      ASSERT_TRUE(v.Festa.Aberto());
      if (peloBotao) {
        auto c = plat::Canvas::Offscreen(v.Largura(), v.Altura());
        v.FormPaint(*c);
        const TRect botao = TCartaoFesta::Botao(v.Largura(), v.Altura());
        v.FormMouseDown(botao.Left + 2, botao.Top + 2);
        EXPECT_FALSE(v.Festa.Aberto());
      }
      for (int i = 0; i < 140; ++i) { // 70 s: o minuto do cartão e mais
        Volta();
        v.RelogioTimer();
      }
      EXPECT_FALSE(v.Festa.Aberto());
      for (int i = 0; i < 10; ++i) {
        Volta();
        v.RelogioTimer();
        EXPECT_FALSE(v.Festa.Aberto()) << "voltou na volta " << i;
      }
    }
  }
}

TEST_F(FestaNaVenda, ExemploComCarrinhoEAvisoDeVersaoSemGravarNada) {
  ::Demo = true;
  DefinirLinhaComando({"--demo", "--demo-atualiza", "--demo-natal", "--tela-1024"});
  TFormVenda &v = Abrir();
  v.CarregarExemplo(false);
  EXPECT_EQ(TFormVendaTeste::NomeLoja(v), "Loja de Exemplo");
  EXPECT_EQ(TFormVendaTeste::NomeOperador(v), "Operadora Exemplo");
  ASSERT_EQ(Catalogo.Count(), 5);
  for (int i = 0; i < 4; ++i) {
    const std::string &g = Catalogo[i].codigo;
    ASSERT_EQ(g.size(), 13u);
    EXPECT_EQ(g.rfind("789", 0), 0u);
    int soma = 0;
    for (int k = 0; k < 12; ++k)
      soma += (g[k] - '0') * (k % 2 ? 3 : 1);
    EXPECT_EQ((10 - soma % 10) % 10, g[12] - '0') << g;
  }
  EXPECT_EQ(AcharProduto("1001"), 4);
  // Os dois clientes de exemplo, achados como o caixa os acha: a pessoa pelo CPF válido e a empresa pelo telefone.
  ASSERT_EQ(Clientes().size(), 2u);
  std::string tipo, digitos;
  EXPECT_TRUE(ValidarDocumento(Clientes()[0].cpf_cnpj, tipo, digitos));
  EXPECT_EQ(tipo, "CPF");
  EXPECT_EQ(AcharClientePorDocumento("52998224725"), 0);
  EXPECT_FALSE(Clientes()[0].endereco.empty());
  EXPECT_EQ(AcharClientePorFone("1133334444"), 1);
  ASSERT_EQ(v.Venda.Carrinho.size(), 3u);
  EXPECT_EQ(v.Venda.Carrinho[1].Quantidade, 2);
  EXPECT_DOUBLE_EQ(v.Venda.Total(), 5.99 + 2 * 4.89 + 9.90);
  EXPECT_FALSE(v.Abertura.Visivel);
  EXPECT_FALSE(v.Pausa.Visivel);
  // O aviso de versão nova do demo e a festa de demonstração: nada no disco.
  Volta();
  v.RelogioTimer();
  EXPECT_TRUE(v.NovaVersao.Aberto());
  std::vector<std::string> textos;
  DefinirTextosDesenhados(&textos);
  auto c = plat::Canvas::Offscreen(v.Largura(), v.Altura());
  v.FormPaint(*c);
  DefinirTextosDesenhados(nullptr);
  EXPECT_NE(std::find(textos.begin(), textos.end(), "Nova versão do Tarvio"), textos.end());
  EXPECT_NE(std::find(textos.begin(), textos.end(), "Atualizar agora"), textos.end());
  bool versao = false;
  for (const std::string &t : textos)
    versao = versao || t.find("A versão 0.1.25 já foi baixada.") == 0;
  EXPECT_TRUE(versao);
  v.NovaVersao.Fechar();
  Volta();
  v.RelogioTimer();
  EXPECT_TRUE(v.Festa.Aberto());
  EXPECT_FALSE(plat::FileExists(raiz + "/prog/festa.txt"));
  EXPECT_FALSE(plat::FileExists(PastaDados() + "festa.txt"));
  // A pergunta do aniversário no demo só agradece.
  v.Aniversario.Mostrar(plat::GetTickCount64(), 60000);
  v.Aniversario.Digitos = "1503";
  v.GravarAniversario();
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Obrigado! Anotamos o seu aniversário.");
  EXPECT_FALSE(plat::FileExists(raiz + "/prog/aniversario.txt"));
}

} // namespace

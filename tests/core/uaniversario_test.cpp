// O aniversário das operadoras e as festas já mostradas: a data digitada, as datas que podem ir ao arquivo e os
// dois arquivos (ao lado do executável, ou na pasta de dados quando ela não aceita gravação).
#include "core/uaniversario.h"

#include "core/upartida.h"
#include "core/upasta.h"
#include "platform/files.h"
#include "tests/comum/pasta_dados_teste.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Aniversario, DigitosDaPergunta) {
  struct Caso {
    const char *digitos;
    bool ok;
    int dia, mes, ano;
    const char *erro;
  };
  const char *kFormato = "Digite o dia e o mês (ex.: 1503) ou com o ano (15031990).";
  const std::vector<Caso> casos = {
      {"1503", true, 15, 3, 0, ""},
      {"15031990", true, 15, 3, 1990, ""},
      {"2902", true, 29, 2, 0, ""}, // sem ano conta 2000: 29/02 passa
      {"29022024", true, 29, 2, 2024, ""},
      {"29022023", false, 0, 0, 0, "Dia inválido."},
      {"1513", false, 0, 0, 0, "Mês inválido."},
      {"1500", false, 0, 0, 0, "Mês inválido."},
      {"0003", false, 0, 0, 0, "Dia inválido."},
      {"3104", false, 0, 0, 0, "Dia inválido."},
      {"150", false, 0, 0, 0, kFormato},
      {"", false, 0, 0, 0, kFormato},
      {"150319", false, 0, 0, 0, kFormato},
      {"15a3", false, 0, 0, 0, kFormato},
      {"15030000", false, 0, 0, 0, kFormato}, // o ano 0 nunca vai ao servidor
      {"15031899", false, 0, 0, 0, kFormato},
      {"15031900", true, 15, 3, 1900, ""},
      {"15032026", true, 15, 3, 2026, ""},    // o ano de agora
      {"15032027", false, 0, 0, 0, kFormato}, // depois do ano do servidor
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.digitos);
    int dia = -1, mes = -1, ano = -1;
    std::string erro;
    EXPECT_EQ(ConferirAniversarioDigitado(c.digitos, 2026, dia, mes, ano, erro), c.ok);
    EXPECT_EQ(erro, c.erro);
    if (c.ok) {
      EXPECT_EQ(dia, c.dia);
      EXPECT_EQ(mes, c.mes);
      EXPECT_EQ(ano, c.ano);
    }
  }
}

TEST(Aniversario, SoDataDeVerdadeVaiProArquivo) {
  for (const char *d : {"1990-03-15", "2000-02-29", "2024-12-31", "0000-02-29"})
    EXPECT_TRUE(DataNascimentoValida(d)) << d;
  for (const char *d : {"1990-3-15", "1990-02-30", "2023-02-29", "1990-13-01", "1990-00-10", "1990-01-00", "1990/03/15",
                        "1990-03-15\n", "1990-03-1a", "", "1990-03-15T00:00:00", "x=1990-03-15"})
    EXPECT_FALSE(DataNascimentoValida(d)) << d;
}

// Cada teste numa pasta "do executável" própria e com a pasta de dados do teste; a memória da execução esquecida.
class ArquivosFesta : public ::testing::Test {
protected:
  TPastaDadosTeste dados;
  std::string exe;
  void SetUp() override {
    exe = dados.Raiz() + "/prog";
    fs::create_directories(exe);
    DefinirPastaExecutavelTeste(exe);
    EsquecerAniversariosEFestas();
    Demo = false;
  }
  void TearDown() override {
    DefinirPastaExecutavelTeste("");
    EsquecerAniversariosEFestas();
    Demo = false;
  }
  static std::string Ler(const std::string &caminho) {
    std::string t;
    plat::ReadFile(caminho, t);
    return t;
  }
};

TEST_F(ArquivosFesta, AniversarioGuardadoELidoDeNovoNumaPartidaNova) {
  ASSERT_TRUE(plat::WriteFileAtomic(exe + "/aniversario.txt", "v-1=1980-01-02\r\nlinha sem igual\nv-2=1990-03-15\n"));
  EXPECT_EQ(LerAniversario("v-2"), "1990-03-15");
  EXPECT_EQ(LerAniversario("v-9"), "");
  EXPECT_TRUE(SalvarAniversario("v-3", "2001-07-04"));
  EXPECT_TRUE(SalvarAniversario("v-1", "1980-01-03"));
  EXPECT_EQ(Ler(exe + "/aniversario.txt"), "v-1=1980-01-03\nv-2=1990-03-15\nv-3=2001-07-04\n");
  EsquecerAniversariosEFestas();
  EXPECT_EQ(LerAniversario("v-3"), "2001-07-04");
}

TEST_F(ArquivosFesta, DataOuIdQueEstragariaOArquivoNaoEGuardado) {
  const struct {
    const char *id, *data;
  } casos[] = {{"v-1", "1990-03-15\nv-2=2000-01-01"},
               {"v-1", "15/03/1990"},
               {"v=1", "1990-03-15"},
               {"v\n1", "1990-03-15"},
               {"", "1990-03-15"},
               {"v-1", "1990-02-30"}};
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.id) + " " + c.data);
    EXPECT_FALSE(SalvarAniversario(c.id, c.data));
  }
  EXPECT_FALSE(plat::FileExists(exe + "/aniversario.txt"));
  EXPECT_EQ(LerAniversario("v-1"), "");
  EXPECT_EQ(LerAniversario("v-2"), "");
}

TEST_F(ArquivosFesta, FestaUmaVezPorChaveMesmoDepoisDeUmaPartidaNova) {
  const std::string chave = "20261225|1|ana";
  EXPECT_FALSE(FestaJaMostrada(chave));
  EXPECT_TRUE(MarcarFesta(chave));
  EXPECT_TRUE(FestaJaMostrada(chave));
  EXPECT_FALSE(MarcarFesta(chave));
  EXPECT_TRUE(MarcarFesta("20261225|1|bia"));
  EXPECT_EQ(Ler(exe + "/festa.txt"), "20261225|1|ana\n20261225|1|bia\n");
  EsquecerAniversariosEFestas();
  EXPECT_TRUE(FestaJaMostrada(chave));
  EXPECT_FALSE(MarcarFesta(chave));
}

TEST_F(ArquivosFesta, ChavesDeDemoEModoDemoNuncaChegamAoArquivo) {
  EXPECT_TRUE(MarcarFesta("demo|1|operadora exemplo"));
  EXPECT_TRUE(MarcarFesta("20261225|1|quebra\nde linha"));
  Demo = true;
  EXPECT_TRUE(MarcarFesta("20261225|1|ana"));
  EXPECT_TRUE(SalvarAniversario("v-1", "1990-03-15"));
  EXPECT_EQ(LerAniversario("v-1"), "1990-03-15");
  EXPECT_FALSE(plat::FileExists(exe + "/festa.txt"));
  EXPECT_FALSE(plat::FileExists(exe + "/aniversario.txt"));
  EXPECT_FALSE(plat::FileExists(PastaDados() + "festa.txt"));
}

TEST_F(ArquivosFesta, PastaDoExecutavelSemGravacaoUsaAPastaDeDados) {
  // Uma pasta que não existe não aceita gravação (como a de um programa instalado só para leitura).
  DefinirPastaExecutavelTeste(dados.Raiz() + "/instalado");
  EXPECT_TRUE(MarcarFesta("20261225|1|ana"));
  EXPECT_TRUE(SalvarAniversario("v-1", "1990-03-15"));
  EXPECT_EQ(Ler(PastaDados() + "festa.txt"), "20261225|1|ana\n");
  EXPECT_EQ(Ler(PastaDados() + "aniversario.txt"), "v-1=1990-03-15\n");
  EsquecerAniversariosEFestas();
  EXPECT_TRUE(FestaJaMostrada("20261225|1|ana"));
  EXPECT_EQ(LerAniversario("v-1"), "1990-03-15");
}

TEST_F(ArquivosFesta, SemOndeGravarAFestaNaoVoltaNestaExecucao) {
  // O arquivo existe mas não se lê (é uma pasta): nada grava por cima, e a festa fica anotada na memória.
  fs::create_directories(exe + "/festa.txt");
  EXPECT_TRUE(MarcarFesta("20261225|1|ana"));
  EXPECT_FALSE(MarcarFesta("20261225|1|ana"));
  EXPECT_TRUE(FestaJaMostrada("20261225|1|ana"));
  EXPECT_TRUE(fs::is_directory(exe + "/festa.txt"));
}

} // namespace

// O conferidor contra a área de download do substituto: cada rodada em tabela, e o fio de verdade no relógio de
// teste (as esperas, o pedido do suporte, a parada no meio de um download). Roda também sob TSan.
#include "core/uatualiza.h"

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/comum/pasta_dados_teste.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
constexpr const char *kBinario = "/baixar/tarvio-lite/linux-x86_64/tarvio-nativo";
constexpr const char *kVersaoJson = "/baixar/tarvio-lite/linux-x86_64/versao.json";

class Conferidor : public ::testing::Test {
protected:
  void SetUp() override {
    enderecosAntes_ = Enderecos();
    DefinirEnderecos({srv_.Url(), srv_.Url(), "", standin::TServidorTeste::ArquivoCa()});
    pasta_ = dados_.Raiz() + "/programa";
    std::filesystem::create_directories(pasta_);
    ::chmod(pasta_.c_str(), 0755);                  // qualquer que seja a umask de quem roda os testes
    plat::files_test::SetFreeDiskBytes(1ull << 40); // nem o disco de verdade decide
    ASSERT_TRUE(plat::WriteFileAtomic(pasta_ + "/caixa-em-teste", "#!/bin/sh\n", nullptr, 0755));
    Zerar();
    bytes_.assign(300000, '\0');
    for (size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = char((i * 7919) >> 3);
  }
  void TearDown() override {
    ZerarAtualizacao();
    plat::files_test::SetFreeDiskBytes(std::nullopt);
    plat::test_clock::Release();
    DefinirSessao({});
    DefinirEnderecos(enderecosAntes_);
  }
  void Zerar() {
    ZerarAtualizacao();
    DefinirExecutavelAtualizacao(pasta_ + "/caixa-em-teste");
    DefinirCanalAtualizacao(srv_.Url(), "loja-de-teste");
    std::filesystem::remove_all(PastaAtualiza());
    srv_.Chamar("DELETE", "/_teste/versao", R"({"canal":""})");
    srv_.Chamar("DELETE", "/_teste/versao", R"({"canal":"teste"})");
    srv_.LimparLog();
  }
  // Publica bytes_ (ou outros) no canal; os campos extras entram como estão.
  void Publicar(json extra, const std::string &bytes = "") {
    const std::string arquivo = dados_.Raiz() + "/publicado";
    ASSERT_TRUE(plat::WriteFileAtomic(arquivo, bytes.empty() ? bytes_ : bytes));
    extra["arquivo"] = arquivo;
    if (!extra.contains("versao"))
      extra["versao"] = "0.1.94";
    const auto r = srv_.Chamar("POST", "/_teste/versao", extra.dump());
    ASSERT_EQ(r.status, 200) << r.corpo;
  }
  int Pedidos(const std::string &caminho) {
    int n = 0;
    for (const auto &l : srv_.Log())
      n += l.value("caminho", "") == caminho;
    return n;
  }
  std::vector<std::string> SobrasNaPastaAtualiza() {
    std::vector<std::string> nomes;
    plat::ListFiles(PastaAtualiza(), [&](std::string_view n) { nomes.emplace_back(n); });
    return nomes;
  }
  // Espera o fio chegar lá (não um timer: o relógio de teste não anda sozinho); no máximo 10 s.
  template <typename F> static bool Esperar(F condicao) {
    for (int i = 0; i < 2000 && !condicao(); ++i) {
      (void)EstadoAtualizacao(); // a janela lê enquanto o fio escreve
      (void)VersaoBaixada();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condicao();
  }

  standin::TServidorTeste srv_;
  TPastaDadosTeste dados_;
  TEnderecos enderecosAntes_;
  std::string pasta_, bytes_;
};

TEST_F(Conferidor, UmaRodadaPorCaso) {
  struct Caso {
    const char *nome;
    json publicar; // null = nada publicado
    int estado;
  };
  const Caso casos[] = {
      {"nada publicado", nullptr, 0},
      {"mesma versão", {{"versao", "0.1.93"}}, 0},
      {"versão mais velha", {{"versao", "0.1.9"}}, 0},
      {"sha1 errado", {{"sha1", "0123456789012345678901234567890123456789"}}, 0},
      {"sha1 que não é hex", {{"sha1", "zz"}}, 0},
      {"cortado no meio", {{"cortarEm", 100000}}, 0},
      {"maior que o tamanho anunciado", {{"tamanho", 1000}}, 0},
      {"redirecionado para http", {{"redirecionar", "http://127.0.0.1:1/tarvio-nativo"}}, 0},
      {"versao.json acima de 64 KiB", {{"versao", "0.1.94." + std::string(70000, '1')}}, 0},
      {"certo", json::object(), 2},
      {"tamanho 0 (não dito)", {{"tamanho", 0}}, 2},
      {"sha1 em maiúsculas", {{"sha1", "MAIUSCULO"}}, 2},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    Zerar();
    json pub = c.publicar;
    if (pub.is_object() && pub.value("sha1", "") == "MAIUSCULO") {
      ASSERT_TRUE(plat::WriteFileAtomic(dados_.Raiz() + "/x", bytes_));
      std::string s = Sha1DoArquivo(dados_.Raiz() + "/x");
      for (auto &ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
      pub["sha1"] = s;
    }
    if (!pub.is_null())
      Publicar(pub);
    TConferidor conferidor("0.1.93");
    conferidor.Rodada();
    EXPECT_EQ(EstadoAtualizacao(), c.estado);
    if (c.estado == 2) {
      EXPECT_EQ(VersaoBaixada(), "0.1.94");
      std::string novo, descricao;
      ASSERT_TRUE(plat::ReadFile(PastaAtualiza() + "novo.exe", novo));
      EXPECT_TRUE(novo == bytes_);
      ASSERT_TRUE(plat::ReadFile(PastaAtualiza() + "novo.json", descricao));
      const std::string tamanho = pub.contains("tamanho") ? "0" : std::to_string(bytes_.size());
      EXPECT_EQ(descricao, R"({"versao":"0.1.94","tamanho":)" + tamanho + R"(,"sha1":")" +
                               Sha1DoArquivo(PastaAtualiza() + "novo.exe") + R"("})");
      // A rodada seguinte acha a versão pronta e não baixa de novo.
      srv_.LimparLog();
      ZerarAtualizacao();
      DefinirExecutavelAtualizacao(pasta_ + "/caixa-em-teste");
      DefinirCanalAtualizacao(srv_.Url(), "");
      TConferidor outro("0.1.93");
      outro.Rodada();
      EXPECT_EQ(EstadoAtualizacao(), 2);
      EXPECT_EQ(Pedidos(kBinario), 0);
    } else {
      // Nada baixado fica: nem "novo.exe", nem ".parte".
      EXPECT_EQ(SobrasNaPastaAtualiza(), std::vector<std::string>{});
    }
    // Só versões mais novas que a de agora são baixadas.
    const bool maisNova = !pub.is_null() && CompararVersao(pub.value("versao", "0.1.94"), "0.1.93") > 0 &&
                          pub.value("versao", "0.1.94").size() < 100;
    if (!maisNova) {
      EXPECT_EQ(Pedidos(kBinario), 0);
    }
  }
}

// Nada é baixado quando o executável ou a pasta dele estão abertos a outras contas, nem quando o disco das vendas
// não fica com a margem depois do download: o executável, a pasta dele e a de trabalho ficam como estavam, e o
// aviso sai uma vez na execução. Com a margem exata, baixa.
TEST_F(Conferidor, PastaAbertaOuDiscoCheioNaoBaixa) {
  constexpr uint64_t kMargem = 128ull << 20;
  struct Caso {
    const char *nome;
    unsigned modoPasta, modoExe;
    long tamanho;      // o anunciado; 0 = não dito (vale o teto de 512 MiB)
    uint64_t livres;   // depois do tamanho e da margem
    const char *aviso; // nullptr = baixa
  };
  const uint64_t n = 300000;
  const Caso casos[] = {
      {"pasta com escrita do grupo", 0775, 0755, long(n), 1ull << 40, "de outro usuario"},
      {"executável com escrita de outros", 0755, 0757, long(n), 1ull << 40, "de outro usuario"},
      {"disco sem a margem", 0755, 0755, long(n), n + kMargem - 1, "nao baixada: o disco tem"},
      {"tamanho não dito conta o teto", 0755, 0755, 0, n + kMargem, "nao baixada: o disco tem"},
      {"margem exata", 0755, 0755, long(n), n + kMargem, nullptr},
  };
  const std::string exe = pasta_ + "/caixa-em-teste";
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    Zerar();
    plat::DeleteFile(PastaDados() + "eventos.log");
    ASSERT_EQ(::chmod(pasta_.c_str(), c.modoPasta), 0);
    ASSERT_EQ(::chmod(exe.c_str(), c.modoExe), 0);
    plat::files_test::SetFreeDiskBytes(c.livres);
    Publicar({{"tamanho", c.tamanho}});
    for (int i = 0; i < 2; ++i) {
      TConferidor conferidor("0.1.93");
      conferidor.Rodada();
    }
    std::string eventos, depois;
    plat::ReadFile(PastaDados() + "eventos.log", eventos);
    plat::ReadFile(exe, depois);
    EXPECT_EQ(depois, "#!/bin/sh\n");
    std::vector<std::string> programa;
    plat::ListFiles(pasta_, [&](std::string_view nome) { programa.emplace_back(nome); });
    EXPECT_EQ(programa, std::vector<std::string>{"caixa-em-teste"});
    if (c.aviso) {
      EXPECT_EQ(EstadoAtualizacao(), 0);
      EXPECT_EQ(Pedidos(kBinario), 0);
      EXPECT_TRUE(SobrasNaPastaAtualiza().empty());
      const auto primeiro = eventos.find(c.aviso);
      EXPECT_NE(primeiro, std::string::npos) << eventos;
      EXPECT_EQ(eventos.find(c.aviso, primeiro + 1), std::string::npos) << eventos;
    } else {
      EXPECT_EQ(EstadoAtualizacao(), 2) << eventos;
      EXPECT_EQ(Pedidos(kBinario), 1);
    }
  }
  ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
}

TEST_F(Conferidor, RedirecionamentoHttpsESeguido) {
  // O executável do canal principal leva ao do canal de teste, no mesmo servidor, por https.
  Publicar({{"canal", "teste"}});
  Publicar({{"redirecionar", srv_.Url() + "/baixar/tarvio-lite/teste/linux-x86_64/tarvio-nativo"}});
  TConferidor conferidor("0.1.93");
  conferidor.Rodada();
  EXPECT_EQ(EstadoAtualizacao(), 2);
  EXPECT_EQ(Pedidos("/baixar/tarvio-lite/teste/linux-x86_64/tarvio-nativo"), 1);
}

TEST_F(Conferidor, CanalDeTeste) {
  EXPECT_EQ(UrlAtualizacao(), srv_.Url() + "/baixar/tarvio-lite/linux-x86_64/");
  // A loja de teste do fabricante.
  TSessao s;
  s.EmpresaId = "loja-de-teste";
  DefinirSessao(s);
  EXPECT_EQ(UrlAtualizacao(), srv_.Url() + "/baixar/tarvio-lite/teste/linux-x86_64/");
  s.EmpresaId = "outra-loja";
  DefinirSessao(s);
  EXPECT_FALSE(CanalTeste());
  // "canal-teste.txt" ao lado do executável.
  ASSERT_TRUE(plat::WriteFileAtomic(pasta_ + "/canal-teste.txt", ""));
  EXPECT_TRUE(CanalTeste());
  plat::DeleteFile(pasta_ + "/canal-teste.txt");
  // O pedido do suporte.
  PedirVerificacao(true);
  EXPECT_TRUE(CanalTeste());
  EXPECT_TRUE(AtualizacaoForcada());
}

TEST_F(Conferidor, RodadasNoRelogioDeTeste) {
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2026, 3, 2, 10, 0, 0));
  IniciarConferidor("0.1.93");
  IniciarConferidor("0.1.93"); // a segunda chamada não faz nada
  plat::test_clock::Advance(20000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 1; }));
  EXPECT_EQ(EstadoAtualizacao(), 0);
  EXPECT_EQ(Pedidos(kVersaoJson), 1);

  // Publicada depois: a próxima volta, 1800 s mais tarde, baixa.
  Publicar(json::object());
  plat::test_clock::Advance(1799000);
  plat::test_clock::Advance(1000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 2; }));
  EXPECT_EQ(EstadoAtualizacao(), 2);
  EXPECT_EQ(VersaoBaixada(), "0.1.94");
  EXPECT_EQ(Pedidos(kBinario), 1);

  // Com a versão pronta, o pedido do suporte não acorda; a volta de 21600 s nem pergunta ao servidor.
  PedirVerificacao(false);
  EXPECT_TRUE(AtualizacaoForcada());
  plat::test_clock::Advance(21600000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 3; }));
  EXPECT_EQ(Pedidos(kVersaoJson), 2);
  EXPECT_EQ(Pedidos(kBinario), 1);
  PararConferidor();
}

TEST_F(Conferidor, PedidoDoSuporteAcordaNoCanalDeTeste) {
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2026, 3, 2, 10, 0, 0));
  Publicar({{"canal", "teste"}});
  IniciarConferidor("0.1.93");
  plat::test_clock::Advance(20000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 1; }));
  EXPECT_EQ(EstadoAtualizacao(), 0); // o canal principal não tem nada

  PedirVerificacao(true); // sem andar o relógio
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 2; }));
  EXPECT_EQ(EstadoAtualizacao(), 2);
  EXPECT_TRUE(CanalTeste());
  EXPECT_EQ(Pedidos("/baixar/tarvio-lite/teste/linux-x86_64/tarvio-nativo"), 1);
}

TEST_F(Conferidor, PararNoMeioDoDownloadNaoEsperaOServidor) {
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2026, 3, 2, 10, 0, 0));
  Publicar(json::object());
  standin::Falha lenta;
  lenta.atrasoMs = 20000;
  srv_.FalharProximas("GET", kBinario, 1, lenta);
  IniciarConferidor("0.1.93");
  plat::test_clock::Advance(20000);
  ASSERT_TRUE(Esperar([] { return EstadoAtualizacao() == 1; }));
  ASSERT_TRUE(Esperar([this] { return srv_.EmCurso() == 1; }));

  const auto antes = std::chrono::steady_clock::now();
  PararConferidor();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(3));
  EXPECT_EQ(EstadoAtualizacao(), 0);
  EXPECT_EQ(SobrasNaPastaAtualiza(), std::vector<std::string>{});
}

// A troca para o conferidor; uma troca que não dá certo o devolve às suas rodadas.
TEST_F(Conferidor, TrocaQueFalhaDevolveOConferidor) {
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2026, 3, 2, 10, 0, 0));
  Publicar({{"sha1", "0123456789012345678901234567890123456789"}}); // nunca fica pronta
  IniciarConferidor("0.1.93");
  plat::test_clock::Advance(20000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 1; }));

  EXPECT_FALSE(InstalarAtualizacao("0.1.93")); // nada pronto
  plat::test_clock::Advance(20000);
  ASSERT_TRUE(Esperar([] { return VoltasConferidor() == 2; }));
  EXPECT_EQ(Pedidos(kVersaoJson), 2);
}

} // namespace

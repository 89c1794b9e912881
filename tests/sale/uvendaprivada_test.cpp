// Os arquivos do caixa são só do dono: com a umask de costume (022), depois de uma venda, da sincronia dos
// clientes, de um cancelamento e do fechamento contra o substituto, nada na pasta de dados nem o que o caixa
// grava ao lado do executável fica aberto a grupo ou outros; a pasta deixada aberta por uma versão antiga fecha
// na partida.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "core/uconfig.h"
#include "data/uclientes.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr const char *kLoja = "loja-t";
constexpr const char *kSenha = "caixa123"; // a do usuário de teste, dono da loja

class VendaPrivada : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  TEnderecos enderecosAntes;
  mode_t umaskAntes = 0;

  void SetUp() override {
    umaskAntes = ::umask(022);
    AmbienteVenda::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    enderecosAntes = Enderecos();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", kSenha);
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    s.Semear({{"tabelas",
               {{"empresas", {{{"id", kLoja}, {"nome", "Mercado Teste"}}}},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", kLoja}, {"papel", "dono"}}}}}}});
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.EmpresaId = kLoja;
      x.VendedorId = "v1";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirLeitorNomeImpressora(nullptr);
    LimparClientes();
    plat::DeleteFile(PastaDados() + std::string("turno-") + kLoja + ".json");
    CarregarTurno();
    DefinirEnderecos(enderecosAntes);
    MarcarRede(true);
    EsperarFiosAbandonados();
    AmbienteVenda::TearDown();
    ::umask(umaskAntes);
  }

  std::string Dados() const { return raiz + "/" + plat::ExecutableName(); }

  // Cada caminho com permissão de grupo ou outros; links não contam (o modo deles não protege nada).
  static std::vector<std::string> Abertos(const std::string &pasta, std::vector<std::string> &vistos) {
    std::vector<std::string> abertos;
    auto conferir = [&](const fs::path &p) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
      vistos.push_back(p.string());
      if ((st.st_mode & 077) != 0)
        abertos.push_back(p.string() + " " + std::to_string(st.st_mode & 0777));
    };
    conferir(pasta);
    if (fs::is_directory(fs::symlink_status(pasta)))
      for (const auto &e : fs::recursive_directory_iterator(pasta))
        conferir(e.path());
    return abertos;
  }
};

TEST_F(VendaPrivada, DepoisDoDiaNadaAbertoAGrupoOuOutros) {
  // A pasta de uma versão antiga: aberta, com clientes e o registro de eventos legíveis por todos.
  ASSERT_TRUE(fs::create_directories(Dados() + "/fila/enviadas"));
  for (const char *p : {"", "/fila", "/fila/enviadas"})
    ASSERT_EQ(::chmod((Dados() + p).c_str(), 0755), 0);
  ASSERT_TRUE(plat::WriteFileAtomic(Dados() + "/clientes-antiga.json", "{}", nullptr, 0644));
  ASSERT_TRUE(plat::WriteFileAtomic(Dados() + "/eventos.log", "linha antiga\n", nullptr, 0644));
  std::string erro;
  ASSERT_TRUE(PrepararPastaDados(erro)) << erro;
  ASSERT_TRUE(AbrirTurno("001", 100, &erro)) << erro;

  // Uma venda em dinheiro pela janela.
  TFormVenda &v = Abrir();
  Lancar("7891000100103");
  Tecla(plat::VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  v.Pagto.EscolherForma(fpDinheiro);
  v.Pagto.ValorTexto = "10";
  v.Pagto.ValorSugerido = false;
  Tecla(plat::VK_RETURN);
  EsperarImpressaoLivre();
  const std::string arquivoVenda = TFormVendaTeste::UltimaVendaArquivo(v);
  ASSERT_FALSE(arquivoVenda.empty());

  // Os clientes da loja, baixados e guardados.
  s.SemearClientes(kLoja, 3);
  int n = 0;
  ASSERT_TRUE(BaixarClientes(n, erro)) << erro;
  ASSERT_EQ(n, 3);
  ASSERT_TRUE(SalvarClientes());

  // O cancelamento dela, a subida, o fechamento e as configurações (com a cópia ao lado do executável).
  std::string msg;
  ASSERT_TRUE(v.CancelarVendaFeita(arquivoVenda, "cliente desistiu", kSenha, msg)) << msg;
  EsperarImpressaoLivre();
  UmaPassada();
  UmaPassada();
  TValoresFormas esperado;
  double fiado = 0, total = 0;
  int quantidade = 0;
  CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
  ASSERT_TRUE(FecharTurno(esperado, esperado, &erro)) << erro;
  UmaPassada();
  ASSERT_TRUE(SalvarConfig());

  std::vector<std::string> vistos;
  EXPECT_EQ(Abertos(Dados(), vistos), std::vector<std::string>{});
  // O que o caixa gravou ao lado do executável (a pasta em si é do teste).
  for (const auto &e : fs::directory_iterator(raiz + "/programa")) {
    SCOPED_TRACE(e.path().string());
    std::vector<std::string> aoLado;
    EXPECT_EQ(Abertos(e.path().string(), aoLado), std::vector<std::string>{});
    vistos.insert(vistos.end(), aoLado.begin(), aoLado.end());
  }
  // O dia deixou mesmo os seus arquivos: sem eles a conferência acima não diria nada.
  for (const std::string &esperadoAli :
       {Dados() + "/clientes-" + kLoja + ".json", Dados() + "/eventos.log", Dados() + "/config.ini",
        Dados() + "/fila/enviadas", raiz + "/programa/config-pdv.ini"}) {
    EXPECT_NE(std::find(vistos.begin(), vistos.end(), esperadoAli), vistos.end()) << esperadoAli;
  }
  bool algumaVenda = false, algumFechamento = false;
  for (const std::string &p : vistos) {
    algumaVenda |= p.find(fs::path(arquivoVenda).filename().string()) != std::string::npos;
    algumFechamento |= p.size() > 6 && p.substr(p.size() - 6) == ".fecha";
  }
  EXPECT_TRUE(algumaVenda);
  EXPECT_TRUE(algumFechamento);
}

} // namespace

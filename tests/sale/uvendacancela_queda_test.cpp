// O cancelamento de uma venda finalizada contra o enviador de verdade, num processo filho (este mesmo programa):
// - corrida: a venda na fila, o POST do pedido atrasado ao acaso (e, numa segunda série, gravado e cortado antes
//   da resposta), o enviador e o cancelamento começando cada um num momento ao acaso, muitas rodadas;
// - quedas: o filho para a si mesmo em cada passo com nome do cancelamento e é morto com SIGKILL ali; outro filho
//   sobe, deixa o enviador correr e cancela de novo enquanto a venda ainda aparece ativa.
// - na fila sem subir (o POST do pedido falhando, ou gravado e cortado antes da resposta), cancelada sem servidor:
//   o enviador a sobe cancelada, também morto em cada passo do envio e subido de novo.
// Depois de cada rodada: um arquivo só da venda entre "fila" e "enviadas", cancelado; no servidor, um pedido só,
// inteiro e cancelado (criado já cancelado, ou cancelado lá exatamente uma vez); um movimento "cancelamento_venda";
// o fechamento conta a venda uma vez como cancelada e nada do dinheiro dela. TARVIO_CANCELA_RODADAS e
// TARVIO_CANCELA_SEMENTE mudam o tamanho e a semente.
#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/uimpressao.h"
#include "platform/app.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/spooler.h"
#include "sale/uvenda.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char *kLoja = "loja-q";
constexpr const char *kSenha = "caixa123";
constexpr const char *kRef = "c2b00000-0000-4000-8000-000000000001";

std::string Ambiente(const char *nome) {
  const char *v = std::getenv(nome);
  return v ? v : "";
}
int AmbienteInt(const char *nome, int padrao) {
  const std::string v = Ambiente(nome);
  return v.empty() ? padrao : std::atoi(v.c_str());
}

json Ler(const std::string &caminho) {
  std::string texto;
  plat::ReadFile(caminho, texto);
  return json::parse(texto, nullptr, false);
}

json Registro() {
  const json f = Ler(PastaFila() + kRef + ".json");
  return f.is_object() ? f : Ler(PastaFila() + "enviadas/" + kRef + ".json");
}

// Só roda como filho do teste abaixo (TARVIO_FILHO_CANCELA definido): sobe o enviador, espera um pouco ao acaso e
// cancela a venda (a não ser que ela já apareça cancelada); espera o enviador esvaziar a fila e sai.
// TARVIO_FILHO_PASSADAS_ANTES: passadas do envio antes de tudo; TARVIO_FILHO_ENVIO_DEPOIS=1: o enviador só depois do
// cancelamento; TARVIO_FILHO_ADIANTAR_S: o relógio do caixa parado tantos segundos adiante (as marcas de envio
// deixadas por quem morreu já velhas).
TEST(CancelaVendaFilho, Cancelar) {
  if (Ambiente("TARVIO_FILHO_CANCELA").empty())
    GTEST_SKIP() << "só como processo filho do teste de corrida";
  plat::app::InitializeHeadless();
  plat::serial_test::SetPortList(std::vector<std::string>{});
  plat::RecordingSpooler papel;
  DefinirSpoolerImpressao(&papel);
  DefinirLinhaComando({"--tela-1024"});
  DefinirFioPrincipal();
  DefinirEnderecos({Ambiente("TARVIO_REST_URL"), Ambiente("TARVIO_API_URL"), "", Ambiente("TARVIO_CA")});
  TSessao s;
  s.Token = Ambiente("TARVIO_TESTE_TOKEN");
  s.Refresh = Ambiente("TARVIO_TESTE_REFRESH");
  s.UsuarioId = Ambiente("TARVIO_TESTE_USUARIO");
  s.EmpresaId = kLoja;
  s.VendedorId = "v1";
  s.Vendedor = "Ana";
  DefinirSessao(s);
  ASSERT_TRUE(CarregarTurno());
  if (const int adiante = AmbienteInt("TARVIO_FILHO_ADIANTAR_S", 0); adiante > 0)
    plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc() + adiante / 86400.0);
  for (int i = AmbienteInt("TARVIO_FILHO_PASSADAS_ANTES", 0); i > 0; --i)
    std::thread(UmaPassada).join(); // fora do fio da tela, como o enviador
  // O enviador e o cancelamento começam cada um no seu momento ao acaso (ou o enviador só depois).
  const bool envioDepois = Ambiente("TARVIO_FILHO_ENVIO_DEPOIS") == "1";
  auto iniciar = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(AmbienteInt("TARVIO_FILHO_ATRASO_ENVIO_MS", 0)));
    IniciarEnviador();
    AcordarEnviador();
  };
  std::thread partida;
  if (!envioDepois)
    partida = std::thread(iniciar);
  std::this_thread::sleep_for(std::chrono::milliseconds(AmbienteInt("TARVIO_FILHO_ATRASO_MS", 0)));
  std::string resultado = "ja";
  if (Registro()["pedido"].value("status", "") != "cancelado") {
    auto v = std::make_unique<TFormVenda>();
    // Uma resposta cortada deixa a tela 60 s sem rede: a operadora tenta de novo depois (aqui, na hora).
    for (int tentativa = 1; tentativa <= 5; ++tentativa) {
      std::string msg;
      if (v->CancelarVendaFeita(PastaFila() + kRef + ".json", "cliente desistiu", kSenha, msg)) {
        resultado = tentativa == 1 ? "ok" : "ok na " + std::to_string(tentativa) + "a";
        break;
      }
      resultado = "falhou: " + msg;
      if (msg == "Esta venda já está cancelada.")
        break;
      MarcarRede(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Antes do enviador que vem depois: ele pode parar o processo num passo.
  plat::WriteFileAtomic(Ambiente("TARVIO_FILHO_PASTA") + "/resultado.txt", resultado);
  if (envioDepois)
    partida = std::thread(iniciar);
  partida.join();
  // O enviador leva o que ficou na fila (a venda, cancelada ou não, e os movimentos).
  for (int i = 0; i < 2000; ++i) {
    bool vazia = !plat::FileExists(PastaFila() + kRef + ".json");
    for (const std::string &nome : ListarFila(PastaFila(), ".mov"))
      vazia = vazia && JaEnviado(PastaFila() + nome);
    if (vazia)
      break;
    AcordarEnviador();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PararEnviador();
  EsperarImpressaoLivre();
  std::_Exit(0);
}

class CancelaVendaCorrida : public ::testing::Test {
protected:
  standin::TServidorTeste s;
  std::string token, refresh, usuario, raiz;
  // A tabela das rodadas: onde o cancelamento encontrou a venda e como o servidor ficou.
  std::map<std::string, int> tabela;

  void SetUp() override {
    plat::app::InitializeHeadless();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", kSenha);
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    token = t.acesso;
    refresh = t.refresh;
    usuario = t.usuarioId;
  }
  void TearDown() override {
    std::printf("\n  cancelamento x enviador: rodadas por resultado\n");
    for (const auto &[k, n] : tabela)
      std::printf("    %-58s %4d\n", k.c_str(), n);
    DefinirSessao(TSessao{});
    unsetenv("XDG_DATA_HOME");
    EsperarFiosAbandonados();
    std::error_code ec;
    if (!raiz.empty())
      fs::remove_all(raiz, ec);
  }

  // Uma rodada do zero: servidor limpo, pasta nova, turno aberto e a venda na fila.
  void Preparar() {
    s.Resetar();
    const auto t = s.Entrar("caixa@tarvio.test", kSenha);
    token = t.acesso;
    refresh = t.refresh;
    usuario = t.usuarioId;
    s.Semear({{"tabelas",
               {{"empresas", {{{"id", kLoja}, {"nome", "Mercado Q"}}}},
                {"usuarios_empresa", {{{"user_id", usuario}, {"empresa_id", kLoja}, {"papel", "dono"}}}}}}});
    if (!raiz.empty()) {
      std::error_code ec;
      fs::remove_all(raiz, ec);
    }
    std::string molde = (fs::temp_directory_path() / "tarvio-cancela-XXXXXX").string();
    ASSERT_NE(mkdtemp(molde.data()), nullptr);
    raiz = molde;
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    TSessao x;
    x.Token = token;
    x.Refresh = refresh;
    x.UsuarioId = usuario;
    x.EmpresaId = kLoja;
    x.VendedorId = "v1";
    DefinirSessao(x);
    ASSERT_TRUE(AbrirTurno("001", 100));
    TDadosRegistro d;
    d.ClientRef = kRef;
    d.EmpresaId = kLoja;
    d.VendedorId = "v1";
    d.Caixa = "001";
    d.CriadoEm = AgoraUtcIso();
    d.Itens = {{"p1", "", "Leite Integral 1L", "UN", 4.99, 2}};
    d.Pagamentos = {{TFormaPagamento::Dinheiro, 9.98, 10, 0.02}};
    d.Subtotal = d.Total = 9.98;
    d.Cupom = 3;
    std::string caminho, erro;
    ASSERT_TRUE(GravarRegistroVenda(PastaFila(), kRef, MontarRegistroVenda(d), caminho, erro)) << erro;
    plat::DeleteFile(raiz + "/resultado.txt");
  }

  pid_t Filho(const std::vector<std::pair<std::string, std::string>> &extra) {
    static const std::string programa = fs::read_symlink("/proc/self/exe").string();
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto &[k, v] : extra)
        setenv(k.c_str(), v.c_str(), 1);
      setenv("TARVIO_FILHO_CANCELA", "1", 1);
      setenv("TARVIO_FILHO_PASTA", raiz.c_str(), 1);
      setenv("TARVIO_REST_URL", s.Url().c_str(), 1);
      setenv("TARVIO_API_URL", s.Url().c_str(), 1);
      setenv("TARVIO_CA", standin::TServidorTeste::ArquivoCa().c_str(), 1);
      setenv("TARVIO_TESTE_TOKEN", token.c_str(), 1);
      setenv("TARVIO_TESTE_REFRESH", refresh.c_str(), 1);
      setenv("TARVIO_TESTE_USUARIO", usuario.c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      execl(programa.c_str(), programa.c_str(), "--gtest_filter=CancelaVendaFilho.Cancelar", nullptr);
      std::_Exit(127);
    }
    return pid;
  }

  // Espera o filho sair (ou parar num passo), por no máximo ms.
  static bool Esperar(pid_t pid, int ms, int &estado) {
    for (int t = 0; t < ms; t += 5) {
      if (waitpid(pid, &estado, WNOHANG | WUNTRACED) == pid)
        return true;
      usleep(5000);
    }
    return false;
  }

  // Tudo o que tem de valer no fim de uma rodada; a chave da tabela.
  std::string Conferir() {
    int copias = 0;
    for (const std::string &pasta : {PastaFila(), PastaFila() + "enviadas/"}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(pasta, ec))
        copias += e.path().filename().string().rfind(std::string(kRef) + ".json", 0) == 0;
    }
    EXPECT_EQ(copias, 1);
    const json r = Registro();
    EXPECT_EQ(r["pedido"].value("status", ""), "cancelado");
    int pedidos = 0;
    std::string servidor = "sem o pedido";
    for (const json &p : s.Tabela("pedidos")) {
      if (p.value("client_ref", "") != kRef)
        continue;
      ++pedidos;
      EXPECT_EQ(p.value("status", ""), "cancelado");
      EXPECT_DOUBLE_EQ(p.value("total", 0.0), 9.98);
      // Criado já cancelado (nunca ativo lá), ou ativo e cancelado lá uma vez.
      const int cancelamentos = p.value("cancelamentos", 0);
      EXPECT_LE(cancelamentos, 1);
      servidor = cancelamentos == 0 ? "subiu cancelada" : "cancelada lá " + std::to_string(cancelamentos) + "x";
      int itens = 0, pagamentos = 0;
      for (const json &l : s.Tabela("pedido_itens"))
        itens += l.value("pedido_id", "") == p.value("id", "");
      for (const json &l : s.Tabela("pedido_pagamentos"))
        pagamentos += l.value("pedido_id", "") == p.value("id", "");
      EXPECT_EQ(itens, 1);
      EXPECT_EQ(pagamentos, 1);
    }
    EXPECT_EQ(pedidos, 1);
    int movimentos = 0;
    for (const std::string &nome : ListarFila(PastaFila(), ".mov"))
      movimentos += Ler(PastaFila() + nome).value("tipo", "") == "cancelamento_venda";
    EXPECT_EQ(movimentos, 1);
    EXPECT_TRUE(CarregarTurno());
    TResumoTurno resumo;
    CalcularResumoTurno(resumo);
    EXPECT_EQ(resumo.vendas, 0);
    EXPECT_EQ(resumo.vendas_canceladas, 1);
    EXPECT_DOUBLE_EQ(resumo.valor_vendas_canceladas, 9.98);
    TValoresFormas esperado;
    double fiado = 0, total = 0;
    int quantidade = 0;
    CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
    EXPECT_EQ(quantidade, 0);
    EXPECT_DOUBLE_EQ(total, 0);
    EXPECT_DOUBLE_EQ(esperado[0], 100);
    std::string onde = fs::exists(PastaFila() + "enviadas/" + kRef + ".json") ? "enviadas" : "fila";
    return onde + ", servidor " + servidor;
  }

  std::string Resultado() {
    std::string r;
    plat::ReadFile(raiz + "/resultado.txt", r);
    return r;
  }
};

TEST_F(CancelaVendaCorrida, CancelamentoCruzandoOEnvio) {
  const int rodadas = AmbienteInt("TARVIO_CANCELA_RODADAS", 8);
  std::mt19937 rnd(unsigned(AmbienteInt("TARVIO_CANCELA_SEMENTE", 20250310)));
  for (const bool cortado : {false, true}) {
    for (int i = 0; i < rodadas; ++i) {
      SCOPED_TRACE(std::string(cortado ? "gravado e cortado" : "atrasado") + " rodada " + std::to_string(i));
      Preparar();
      standin::Falha f;
      f.atrasoMs = 100 + int(rnd() % 600);
      f.gravarECortar = cortado;
      s.FalharProximas("POST", "/rest/v1/pedidos", 1, f);
      const pid_t pid = Filho({{"TARVIO_FILHO_ATRASO_MS", std::to_string(rnd() % 300)},
                               {"TARVIO_FILHO_ATRASO_ENVIO_MS", std::to_string(rnd() % 300)}});
      int estado = 0;
      ASSERT_TRUE(Esperar(pid, 60000, estado));
      ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
      const std::string resultado = Resultado();
      EXPECT_EQ(resultado.rfind("ok", 0), 0u) << resultado;
      tabela[std::string(cortado ? "cortado, " : "atrasado, ") + resultado + ": " + Conferir()]++;
    }
  }
}

TEST_F(CancelaVendaCorrida, MortoEmCadaPassoDoCancelamento) {
  struct Caso {
    const char *passo;
    bool subirAntes; // a venda já em "enviadas": o servidor cancela antes do registro
  };
  const std::vector<Caso> casos = {{"cancelamento_movimento", false},
                                   {"cancelamento_gravado", false},
                                   {"cancelamento_servidor", true},
                                   {"cancelamento_movimento", true},
                                   {"cancelamento_gravado", true}};
  const int vezes = AmbienteInt("TARVIO_CANCELA_RODADAS", 8) / 4 + 1;
  for (const Caso &c : casos) {
    for (int i = 0; i < vezes; ++i) {
      SCOPED_TRACE(std::string(c.passo) + (c.subirAntes ? " (já subida)" : " (na fila)"));
      Preparar();
      // Na fila: o enviador do primeiro filho só começaria depois do cancelamento (que morre antes).
      const pid_t pid = Filho({{"TARVIO_PARAR_EM", c.passo},
                               {"TARVIO_FILHO_PASSADAS_ANTES", c.subirAntes ? "2" : "0"},
                               {"TARVIO_FILHO_ATRASO_ENVIO_MS", c.subirAntes ? "0" : "5000"}});
      int estado = 0;
      ASSERT_TRUE(Esperar(pid, 60000, estado));
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo";
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);
      // De pé de novo: o enviador corre e a venda, se ainda aparece ativa, é cancelada outra vez.
      const pid_t outro = Filho({});
      ASSERT_TRUE(Esperar(outro, 60000, estado));
      ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
      const std::string resultado = Resultado();
      EXPECT_TRUE(resultado.rfind("ok", 0) == 0 || resultado == "ja") << resultado;
      tabela[std::string("morto em ") + c.passo + (c.subirAntes ? " (já subida)" : " (na fila)") + ", de novo " +
             resultado + ": " + Conferir()]++;
    }
  }
}

// A venda que não subiu (o POST do pedido falhando com 503, ou gravado lá e cortado antes da resposta) cancelada
// sem servidor; o enviador, depois, a sobe cancelada ou cancela lá a cópia, uma vez. Também morto em cada passo
// desse envio e subido de novo (com o relógio adiante: as marcas de envio do morto já velhas).
TEST_F(CancelaVendaCorrida, NaFilaCanceladaSemServidorSobeCancelada) {
  struct Caso {
    const char *nome;
    standin::Falha falha; // a do POST do pedido nas passadas antes do cancelamento
    const char *passadas;
    const char *passo; // onde o enviador do primeiro filho morre; vazio = não morre
    const char *servidor;
  };
  standin::Falha semServico{503, R"({"message":"indisponível"})"};
  standin::Falha cortado;
  cortado.gravarECortar = true;
  std::vector<Caso> casos = {{"sem serviço", semServico, "2", "", "subiu cancelada"},
                             {"resposta perdida", cortado, "1", "", "cancelada lá 1x"}};
  for (const char *passo : kPassosEnvioVenda) {
    casos.push_back({"sem serviço", semServico, "2", passo, "subiu cancelada"});
    casos.push_back({"resposta perdida", cortado, "1", passo, "cancelada lá 1x"});
  }
  casos.push_back({"resposta perdida", cortado, "1", kPassoCopiaCancelada, "cancelada lá 1x"});
  for (const Caso &c : casos) {
    const std::string nome = std::string(c.nome) + (*c.passo ? std::string(", morto em ") + c.passo : "");
    SCOPED_TRACE(nome);
    Preparar();
    s.FalharProximas("POST", "/rest/v1/pedidos", std::atoi(c.passadas), c.falha);
    std::vector<std::pair<std::string, std::string>> ambiente = {{"TARVIO_FILHO_PASSADAS_ANTES", c.passadas},
                                                                 {"TARVIO_FILHO_ENVIO_DEPOIS", "1"}};
    if (*c.passo)
      ambiente.push_back({"TARVIO_PARAR_EM", c.passo});
    pid_t pid = Filho(ambiente);
    int estado = 0;
    ASSERT_TRUE(Esperar(pid, 60000, estado));
    if (*c.passo) {
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo";
      // A falha da passada deixa a rede marcada fora: a senha pode pedir uma segunda tentativa.
      EXPECT_EQ(Resultado().rfind("ok", 0), 0u) << Resultado();
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);
      pid = Filho({{"TARVIO_FILHO_ADIANTAR_S", std::to_string(kVidaPedidoSeg + 60)}});
      ASSERT_TRUE(Esperar(pid, 60000, estado));
    }
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    const std::string resultado = Resultado();
    EXPECT_EQ(resultado.rfind(*c.passo ? "ja" : "ok", 0), 0u) << resultado;
    const std::string chave = Conferir();
    EXPECT_EQ(chave, std::string("enviadas, servidor ") + c.servidor);
    tabela[nome + ", de novo " + resultado + ": " + chave]++;
  }
}

} // namespace

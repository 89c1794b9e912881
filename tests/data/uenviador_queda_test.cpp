// Quedas e respostas perdidas: o enviador de verdade, num processo morto com SIGKILL em momentos ao acaso e
// subido de novo até a fila esvaziar, contra um substituto que grava e corta a conexão num terço das
// chamadas. No fim, lido do servidor: cada venda uma vez e inteira (a cancelada no caixa, cancelada), fiado uma
// vez, aviso no máximo uma vez; na pasta: tudo em "enviadas" (ou com ".ok") uma vez, nada separado, nenhum ".tmp"
// com a única cópia.
// TARVIO_QUEDA_VENDAS e TARVIO_QUEDA_SEMENTE mudam o tamanho e a semente (rodada maior à mão).
// E um servidor lento, que segura o POST dos itens ou dos pagamentos, com o caixa morto em cada passo do envio.
#include "tests/data/uenviador_teste.h"

#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace teste_enviador;

namespace {

int Ambiente(const char *nome, int padrao) {
  const char *v = std::getenv(nome);
  return v && *v ? std::atoi(v) : padrao;
}

enum class Tipo { Dinheiro, Cartao, Fiado, Entrega, Conta, Cancelada };

class Quedas : public AmbienteEnviador {
protected:
  std::string token, refresh, usuario;

  void SetUp() override {
    AmbienteEnviador::SetUp();
    const TSessao sessao = Sessao();
    token = sessao.Token;
    refresh = sessao.Refresh;
    usuario = sessao.UsuarioId;
    // O processo filho acha a mesma pasta de dados pelo nome do executável dele.
    std::filesystem::create_directory_symlink(PastaDados(), raiz + "/tarvio-enviador-teste");
  }

  // Um enviador num processo novo; extra: variáveis a mais do ambiente dele (relógio, passo, uma passada).
  pid_t Subir(const std::vector<std::pair<std::string, std::string>> &extra = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto &[k, v] : extra)
        setenv(k.c_str(), v.c_str(), 1);
      setenv("TARVIO_REST_URL", s.Url().c_str(), 1);
      setenv("TARVIO_API_URL", s.Url().c_str(), 1);
      setenv("TARVIO_IP_RESERVA", s.Url().c_str(), 1);
      setenv("TARVIO_CA", standin::TServidorTeste::ArquivoCa().c_str(), 1);
      setenv("TARVIO_TESTE_TOKEN", token.c_str(), 1);
      setenv("TARVIO_TESTE_REFRESH", refresh.c_str(), 1);
      setenv("TARVIO_TESTE_USUARIO", usuario.c_str(), 1);
      setenv("TARVIO_TESTE_EMPRESA", kLoja, 1);
      const std::string prog = std::string(TARVIO_BIN) + "/tarvio-enviador-teste";
      execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Espera o processo parar (SIGSTOP de um passo) ou sair, por no máximo ms; false quando nenhum dos dois.
  static bool Esperar(pid_t pid, int ms, int &estado) {
    for (int t = 0; t < ms; t += 5) {
      if (waitpid(pid, &estado, WNOHANG | WUNTRACED) == pid)
        return true;
      usleep(5000);
    }
    return false;
  }
  static bool Saiu(int estado) { return WIFEXITED(estado) && WEXITSTATUS(estado) == 0; }

  // Espera o substituto ficar com n pedidos em curso (um POST preso no atraso, ou nenhum), por no máximo ms.
  bool EmCurso(int n, int ms) {
    for (int t = 0; t < ms; t += 5) {
      const int agora = s.EmCurso();
      if (n > 0 ? agora >= n : agora == 0)
        return true;
      usleep(5000);
    }
    return false;
  }
};

// Segundos Unix do relógio, como o processo filho recebe em TARVIO_TESTE_AGORA.
std::string Segundos(double segundosUnix) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", segundosUnix);
  return b;
}

TEST_F(Quedas, NadaPerdidoNadaDobrado) {
  const int nVendas = Ambiente("TARVIO_QUEDA_VENDAS", 36);
  std::mt19937 rnd(Ambiente("TARVIO_QUEDA_SEMENTE", 20250301));

  // Três turnos com três movimentos cada, e as vendas de todo tipo.
  for (int t = 0; t < 3; ++t) {
    const std::string id = "turno-" + std::to_string(t);
    Gravar("abertura-" + id + ".abre", {{"id", id},
                                        {"empresa_id", kLoja},
                                        {"vendedor_id", "v1"},
                                        {"valor_abertura", 100},
                                        {"caixa_numero", "001"},
                                        {"aparelho_id", "ap1"},
                                        {"aberto_em", IsoAgora(-3600)}});
    for (int m = 0; m < 3; ++m) {
      const std::string mid = id + "-mov-" + std::to_string(m);
      Gravar(mid + ".mov", {{"id", mid},
                            {"empresa_id", kLoja},
                            {"caixa_sessao_id", id},
                            {"tipo", m == 0 ? "reforco" : "sangria"},
                            {"valor", 5 + m},
                            {"motivo", "troco"},
                            {"criado_em", IsoAgora(-600)}});
    }
    Gravar("fechamento-" + id + ".fecha", {{"caixa_sessao_id", id},
                                           {"fechado_em", IsoAgora()},
                                           {"valor_fechamento_esperado", 100},
                                           {"valor_fechamento_informado", 100},
                                           {"observacao_fechamento", "{\"linhas\":[]}"}});
  }
  std::map<std::string, Tipo> vendas;
  for (int i = 0; i < nVendas; ++i) {
    char ref[40];
    std::snprintf(ref, sizeof ref, "%08x-0000-4000-8000-%012d", unsigned(rnd()), i);
    const Tipo tipo = Tipo(i % 6);
    json v = Venda(ref, tipo == Tipo::Fiado    ? std::vector<std::string>{"Dinheiro", "Caderneta"}
                        : tipo == Tipo::Cartao ? std::vector<std::string>{"Cartao"}
                                               : std::vector<std::string>{"Dinheiro"});
    if (tipo == Tipo::Entrega)
      v["pedido"]["entrega_endereco"] = "Rua " + std::to_string(i);
    if (tipo == Tipo::Conta)
      v["local"]["conta_id"] = "conta-" + std::to_string(i);
    if (tipo == Tipo::Cancelada) {
      v["pedido"]["status"] = "cancelado";
      v["local"]["cancelamento"] = {{"motivo", "desistiu"}, {"quem", "Ana"}, {"codigo", ""}, {"em", IsoAgora()}};
    }
    Gravar(std::string(ref) + ".json", v);
    vendas[ref] = tipo;
  }

  // Um terço das chamadas ao REST e à API grava e corta a conexão antes de responder.
  for (const char *rota : {"/rest/*", "/api/*"}) {
    for (int k = 0; k < 600; ++k) {
      s.FalharProximas("", rota, 1 + int(rnd() % 4), standin::Falha{}); // chamadas normais
      s.FalharProximas("", rota, 1, GravaECorta());
    }
  }

  // Cada processo começa uma hora depois do anterior no relógio de teste e anda 5 s a cada volta de 10 ms: as
  // marcas de envio deixadas por quem morreu ficam velhas logo (o substituto não segura pedido nenhum aqui, e
  // antes de cada subida nenhum pedido do morto está em curso).
  const double inicio = (plat::NowUtc() - 25569.0) * 86400.0;
  int mortes = 0;
  bool terminou = false;
  for (int volta = 0; volta < 400 && !terminou; ++volta) {
    ASSERT_TRUE(EmCurso(0, 10000));
    const pid_t pid =
        Subir({{"TARVIO_TESTE_AGORA", Segundos(inicio + volta * 3600.0)}, {"TARVIO_TESTE_SALTO_MS", "5000"}});
    ASSERT_GT(pid, 0);
    // Depois de muitas mortes, deixa uma rodada ir até o fim (o teste precisa acabar).
    const int vidaMs = volta < Ambiente("TARVIO_QUEDA_MORTES", 60) ? 40 + int(rnd() % 400) : 60000;
    int estado = 0;
    pid_t fim = 0;
    for (int ms = 0; ms < vidaMs && fim == 0; ms += 5) {
      fim = waitpid(pid, &estado, WNOHANG);
      if (fim == 0)
        usleep(5000);
    }
    if (fim == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &estado, 0);
      ++mortes;
      continue;
    }
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "estado " << estado;
    terminou = true;
  }
  ASSERT_TRUE(terminou);
  if (std::getenv("TARVIO_QUEDA_LOG"))
    for (const auto &l : s.Log())
      std::printf("%s %s %s %d %d\n", l.value("em", "").c_str(), l.value("metodo", "").c_str(),
                  l.value("caminho", "").c_str(), l.value("status", 0), l.value("cortado", false) ? 1 : 0);
  std::printf("quedas: %d mortes, %d vendas\n", mortes, nVendas);
  EXPECT_GT(mortes, 5);

  // A pasta: nada na fila, nada separado, nenhum ".tmp" sem o arquivo de verdade ao lado.
  EXPECT_FALSE(std::filesystem::exists(fila + "corrompidas"));
  std::map<std::string, int> enviadas;
  for (const auto &e : std::filesystem::directory_iterator(fila + "enviadas")) {
    const std::string nome = e.path().filename().string();
    if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".tmp") == 0) {
      EXPECT_TRUE(plat::FileExists(fila + "enviadas/" + nome.substr(0, nome.size() - 4))) << nome;
      continue;
    }
    ++enviadas[nome.substr(0, nome.find(".json"))];
  }
  for (const auto &e : std::filesystem::directory_iterator(fila)) {
    const std::string nome = e.path().filename().string();
    if (e.is_regular_file() && nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".tmp") == 0) {
      EXPECT_TRUE(plat::FileExists(fila + nome.substr(0, nome.size() - 4))) << nome;
    }
    EXPECT_EQ(nome.find(".json"), std::string::npos) << nome;
  }
  EXPECT_EQ(enviadas.size(), vendas.size());
  for (const auto &[ref, n] : enviadas)
    EXPECT_EQ(n, 1) << ref;

  // O servidor.
  std::map<std::string, json> pedidos;
  for (const auto &p : Pedidos())
    EXPECT_TRUE(pedidos.emplace(p["client_ref"], p).second) << "client_ref dobrado: " << p["client_ref"];
  std::map<std::string, int> itens, pags;
  for (const auto &l : s.Tabela("pedido_itens"))
    ++itens[l["pedido_id"]];
  for (const auto &l : s.Tabela("pedido_pagamentos"))
    ++pags[l["pedido_id"]];
  for (const auto &[ref, tipo] : vendas) {
    SCOPED_TRACE(ref);
    ASSERT_EQ(pedidos.count(ref), 1u);
    const json &p = pedidos[ref];
    // A cancelada no caixa sobe cancelada (nunca esteve ativa lá) e inteira.
    EXPECT_EQ(p["status"], tipo == Tipo::Cancelada ? "cancelado" : "concluido");
    EXPECT_EQ(p["cancelamentos"], 0);
    EXPECT_EQ(itens[p["id"]], 2);
    EXPECT_EQ(pags[p["id"]], tipo == Tipo::Fiado ? 2 : 1);
    EXPECT_EQ(p["fiado_lancamentos"], tipo == Tipo::Fiado ? 1 : 0);
    EXPECT_LE(p["avisos"].get<int>(), tipo == Tipo::Entrega ? 1 : 0);
  }
  const json sessoes = s.Tabela("caixa_sessoes");
  EXPECT_EQ(sessoes.size(), 3u);
  for (const auto &l : sessoes)
    EXPECT_FALSE(l["fechado_em"].is_null()) << l.dump();
  EXPECT_EQ(s.Tabela("caixa_movimentacoes").size(), 9u);
}

// Um servidor lento (segura o POST e só grava no fim) e o caixa morto em cada passo do envio de uma venda: quem
// sobe logo depois não confere nem manda itens ou pagamentos em dúvida enquanto o POST antigo ainda pode chegar;
// passado o tempo de vida de um pedido, confere e completa. Nunca uma linha a mais ou a menos no servidor.
TEST_F(Quedas, ServidorLentoEMorteEmCadaPasso) {
  enum class Falha { Nenhuma, Segura, GravaECorta };
  struct Caso {
    std::string passo; // onde o primeiro processo morre; vazio = não morre
    Falha falha;
    std::string tabela; // a do POST preso ou cortado
  };
  std::vector<Caso> casos;
  for (const char *p : kPassosEnvioVenda)
    casos.push_back({p, Falha::Nenhuma, ""});
  casos.push_back({"itens_marcados", Falha::Segura, "pedido_itens"});
  casos.push_back({"pagamentos_marcados", Falha::Segura, "pedido_pagamentos"});
  casos.push_back({"", Falha::GravaECorta, "pedido_itens"});
  casos.push_back({"", Falha::GravaECorta, "pedido_pagamentos"});

  double agora = (plat::NowUtc() - 25569.0) * 86400.0;
  int n = 0;
  for (const Caso &c : casos) {
    const std::string ref = "lenta-" + std::to_string(n++);
    SCOPED_TRACE(ref + " " + c.passo + " " + c.tabela);
    Gravar(ref + ".json", Venda(ref, {"Dinheiro", "Pix"}));
    standin::Falha f;
    f.atrasoMs = c.falha == Falha::Segura ? 3000 : 1000;
    f.gravarECortar = c.falha == Falha::GravaECorta;
    if (c.falha != Falha::Nenhuma)
      s.FalharProximas("POST", "/rest/v1/" + c.tabela, 1, f);
    // A tabela em dúvida depois da morte: marcada e sem a resposta guardada na venda.
    std::string duvida = c.tabela;
    for (const char *t : {"itens", "pagamentos"})
      if (c.passo == std::string(t) + "_marcados" || c.passo == std::string(t) + "_respondidos")
        duvida = std::string("pedido_") + t;

    // 1. O caixa que morre no passo (com o POST preso no servidor, no caso lento).
    std::vector<std::pair<std::string, std::string>> umaPassada = {{"TARVIO_TESTE_AGORA", Segundos(agora)},
                                                                   {"TARVIO_TESTE_UMA_PASSADA", "1"}};
    auto ambiente = umaPassada;
    if (!c.passo.empty())
      ambiente.push_back({"TARVIO_PARAR_EM", c.passo});
    pid_t pid = Subir(ambiente);
    int estado = 0;
    ASSERT_TRUE(Esperar(pid, 30000, estado));
    if (!c.passo.empty()) {
      ASSERT_TRUE(WIFSTOPPED(estado)) << "não parou no passo; estado " << estado;
      if (c.falha == Falha::Segura) {
        kill(pid, SIGCONT);
        ASSERT_TRUE(EmCurso(1, 10000)) << "o POST não chegou ao servidor";
      }
      kill(pid, SIGKILL);
      waitpid(pid, &estado, 0);
    } else {
      ASSERT_TRUE(Saiu(estado)) << "estado " << estado;
    }

    // 2. Quem sobe logo depois, na mesma hora: nem consulta a tabela em dúvida (não veria o POST preso).
    s.LimparLog();
    pid = Subir(umaPassada);
    ASSERT_TRUE(Esperar(pid, 30000, estado));
    ASSERT_TRUE(Saiu(estado)) << "estado " << estado;
    if (!duvida.empty()) {
      EXPECT_EQ(Pedidas("/rest/v1/" + duvida, "GET"), 0);
      EXPECT_FALSE(Enviada(ref + ".json"));
    }

    // 3. O POST preso acaba; passado o tempo de vida de um pedido, o caixa completa a venda.
    ASSERT_TRUE(EmCurso(0, 10000));
    agora += kVidaPedidoSeg;
    pid = Subir({{"TARVIO_TESTE_AGORA", Segundos(agora)}});
    ASSERT_TRUE(Esperar(pid, 60000, estado));
    ASSERT_TRUE(Saiu(estado)) << "estado " << estado;

    EXPECT_TRUE(Enviada(ref + ".json"));
    const json p = PedidoDe(ref);
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
    EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 2);
  }
  EXPECT_EQ(Pedidos().size(), casos.size());
  // Nenhuma conferência achou linhas a mais.
  EXPECT_EQ(Ler(PastaDados() + "eventos.log").find("linhas em pedido_"), std::string::npos);
}

} // namespace

// Dois caixas de verdade (dois processos, cada um com a sua pasta de dados e o seu número) e o servidor
// substituto: uma venda transferida de um para o outro com a resposta de cada chamada perdida, uma de cada vez
// (grava e corta, depois reset), e a nova tentativa da operadora. Depois de cada passo a venda está uma vez só:
// no carrinho de um caixa ou na tabela. Também os dois caixas puxando o mesmo número e subindo ao mesmo tempo.
// A tabela dos resultados sai no fim.
#include <gtest/gtest.h>

#include "../comum/loja_substituto.h"
#include "backend/teste/uservidorteste.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

const char *const kLoja = "loja-1";

// Um caixa rodando em outro processo, falado por um cano de comandos e outro de respostas.
class TCaixa {
public:
  TCaixa(const std::string &numero, const std::string &pasta, standin::TServidorTeste &s,
         const standin::TServidorTeste::Tokens &t)
      : pasta_(pasta) {
    fs::create_directories(pasta);
    int ida[2], volta[2];
    if (pipe(ida) != 0 || pipe(volta) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ida[0], 0);
      dup2(volta[1], 1);
      close(ida[1]);
      close(volta[0]);
      setenv("XDG_DATA_HOME", pasta.c_str(), 1);
      setenv("TARVIO_REST_URL", s.Url().c_str(), 1);
      setenv("TARVIO_API_URL", s.Url().c_str(), 1);
      setenv("TARVIO_TESTE_TOKEN", t.acesso.c_str(), 1);
      setenv("TARVIO_TESTE_REFRESH", t.refresh.c_str(), 1);
      setenv("TARVIO_TESTE_USUARIO", t.usuarioId.c_str(), 1);
      setenv("TARVIO_TESTE_EMPRESA", kLoja, 1);
      setenv("TARVIO_TESTE_CAIXA", numero.c_str(), 1);
      const std::string prog = std::string(TARVIO_BIN) + "/tarvio-caixa-teste";
      execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ida[0]);
    close(volta[1]);
    entrada_ = fdopen(ida[1], "w");
    saida_ = fdopen(volta[0], "r");
  }
  ~TCaixa() {
    if (entrada_) {
      fputs("sair\n", entrada_);
      fclose(entrada_);
    }
    if (saida_)
      fclose(saida_);
    if (pid_ > 0) {
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  bool Vivo() const { return pid_ > 0 && entrada_ && saida_; }
  void Enviar(const std::string &comando) {
    fputs((comando + "\n").c_str(), entrada_);
    fflush(entrada_);
  }
  json Ler() {
    std::string linha;
    char buf[4096];
    while (fgets(buf, sizeof buf, saida_)) {
      linha += buf;
      if (!linha.empty() && linha.back() == '\n')
        break;
    }
    ultimo_ = json::parse(linha, nullptr, false);
    return ultimo_;
  }
  json Comando(const std::string &comando) {
    Enviar(comando);
    return Ler();
  }
  json Ultimo() const { return ultimo_; }
  size_t Itens() const { return ultimo_.is_object() ? ultimo_["carrinho"].size() : 0; }
  std::string Eventos() const {
    std::ifstream f(pasta_ + "/tarvio-caixa-teste/eventos.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

private:
  std::string pasta_;
  pid_t pid_ = -1;
  FILE *entrada_ = nullptr;
  FILE *saida_ = nullptr;
  json ultimo_;
};

class DoisCaixas : public ::testing::Test {
public: // os casos das tabelas mexem no servidor por aqui
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{false, "", 3600}};
  standin::TServidorTeste::Tokens t;
  std::string raiz;
  std::unique_ptr<TCaixa> a, b;
  std::ostringstream tabela;

  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    t = EntrarNoSubstituto(s, {kLoja});
    std::string molde = (fs::temp_directory_path() / "tarvio-dois-caixas-XXXXXX").string();
    ASSERT_NE(mkdtemp(molde.data()), nullptr);
    raiz = molde;
    a = std::make_unique<TCaixa>("001", raiz + "/a", s, t);
    b = std::make_unique<TCaixa>("002", raiz + "/b", s, t);
    ASSERT_TRUE(a->Vivo() && b->Vivo());
    ASSERT_TRUE(a->Comando("estado").is_object());
    ASSERT_TRUE(b->Comando("estado").is_object());
  }
  void TearDown() override {
    a.reset();
    b.reset();
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }

  size_t Linhas() { return s.Tabela("vendas_estacionadas").size(); }
  int NumeroNaTabela() {
    const json l = s.Tabela("vendas_estacionadas");
    return l.empty() ? 0 : l[0]["numero"].get<int>();
  }
  // Onde a venda está: carrinhos e tabela. Tem de somar 1.
  std::string Onde(size_t &vezes) {
    a->Comando("estado");
    b->Comando("estado");
    const size_t linhas = Linhas();
    vezes = (a->Itens() > 0) + (b->Itens() > 0) + linhas;
    std::ostringstream o;
    o << "A " << (a->Itens() ? "carrinho" : "vazio") << ", B " << (b->Itens() ? "carrinho" : "vazio") << ", tabela "
      << linhas;
    return o.str();
  }
  void Esvaziar() {
    a->Comando("limpar");
    b->Comando("limpar");
    s.LimparFalhas();
    s.Rest("DELETE", std::string("/rest/v1/vendas_estacionadas?empresa_id=eq.") + kLoja, "", t.acesso, "");
  }
  static size_t Vezes(const std::string &texto, const std::string &trecho) {
    size_t n = 0;
    for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1))
      ++n;
    return n;
  }
  void Transferir(TCaixa &c) {
    c.Comando("tecla tab");
    c.Comando("tecla enter");
  }
  void Puxar(TCaixa &c, int numero) {
    if (c.Comando("estado")["puxar"].get<bool>())
      c.Comando("tecla esc");
    c.Comando("tecla tab");
    c.Comando("digitar " + std::to_string(numero));
    c.Comando("tecla enter");
  }
  // Logo depois da falha a venda nunca sumiu; em dobro só quando nem a conferência respondeu, e então o caixa sabe
  // (o número incerto ou a baixa pendente) e a nova tentativa confere antes de tudo.
  static void SoIncertaDuplica(size_t vezes, bool caixaSabe, const std::string &onde) {
    EXPECT_GE(vezes, 1u) << onde;
    if (vezes != 1u) {
      EXPECT_EQ(vezes, 2u) << onde;
      EXPECT_TRUE(caixaSabe) << onde;
    }
  }
  static std::string Curto(const std::string &texto) { return texto.size() > 70 ? texto.substr(0, 70) + "…" : texto; }
};

standin::Falha Corte(bool gravar) {
  standin::Falha f;
  f.gravarECortar = gravar;
  f.resetar = !gravar;
  return f;
}

TEST_F(DoisCaixas, CadaChamadaComARespostaPerdida) {
  struct Caso {
    std::string nome;
    bool naSubida; // a falha é na subida de A; senão no puxar de B
    std::function<void(DoisCaixas &)> armar;
  };
  auto leitura = [](const std::string &select, bool gravar) {
    return [select, gravar](DoisCaixas &d) {
      d.s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=" + select, 1, Corte(gravar));
    };
  };
  auto metodo = [](const std::string &m, bool gravar) {
    return [m, gravar](DoisCaixas &d) { d.s.FalharProximas(m, "/rest/v1/vendas_estacionadas", 1, Corte(gravar)); };
  };
  auto dois = [](std::function<void(DoisCaixas &)> x, std::function<void(DoisCaixas &)> y) {
    return [x, y](DoisCaixas &d) {
      x(d);
      y(d);
    };
  };
  std::vector<Caso> casos;
  for (bool g : {true, false}) {
    const std::string f = g ? "grava e corta" : "reset";
    casos.push_back({"subir: GET números, " + f, true, leitura("numero&", g)});
    casos.push_back({"subir: POST, " + f, true, metodo("POST", g)});
    for (bool gp : {true, false})
      casos.push_back({std::string("subir: conferência, ") + f + " (POST " + (gp ? "grava e corta" : "reset") + ")",
                       true, dois(metodo("POST", gp), leitura("numero,caixa_origem", g))});
    casos.push_back({"puxar: GET lista, " + f, false, leitura("numero,vendedor_nome", g)});
    casos.push_back({"puxar: GET busca, " + f, false, leitura("*", g)});
    casos.push_back({"puxar: DELETE, " + f, false, metodo("DELETE", g)});
    for (bool gd : {true, false})
      casos.push_back({std::string("puxar: conferência, ") + f + " (DELETE " + (gd ? "grava e corta" : "reset") + ")",
                       false, dois(metodo("DELETE", gd), leitura("id&", g))});
  }

  tabela
      << "\n| caso | depois da falha | aviso | depois da nova tentativa | depois de B puxar |\n|---|---|---|---|---|\n";
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    Esvaziar();
    a->Comando("rede");
    b->Comando("rede");
    a->Comando("lancar 2*7891000100103");
    a->Comando("lancar 7894900011517");
    ASSERT_EQ(a->Itens(), 2u) << a->Ultimo().dump();
    ASSERT_EQ(a->Comando("estado")["carrinho"].size(), 2u);

    const size_t esvaziadosAntes = Vezes(a->Eventos(), "carrinho esvaziado: venda transferida");
    size_t vezes = 0;
    std::string depoisFalha, aviso, depoisRetry, depoisPuxar;
    if (c.naSubida) {
      c.armar(*this);
      Transferir(*a);
      aviso = a->Ultimo()["aviso"].get<std::string>();
      depoisFalha = Onde(vezes);
      SoIncertaDuplica(vezes, a->Ultimo()["incerta"].get<int>() > 0, depoisFalha);
      // A operadora tenta de novo, com a rede de volta.
      s.LimparFalhas();
      a->Comando("rede");
      if (a->Itens() > 0)
        Transferir(*a);
      depoisRetry = Onde(vezes);
      EXPECT_EQ(vezes, 1u) << depoisRetry;
      EXPECT_EQ(a->Itens(), 0u) << a->Ultimo().dump();
      // O diário do carrinho de A registra o esvaziamento, uma vez.
      EXPECT_EQ(Vezes(a->Eventos(), "carrinho esvaziado: venda transferida"), esvaziadosAntes + 1);
      Puxar(*b, NumeroNaTabela());
      depoisPuxar = Onde(vezes);
      EXPECT_EQ(vezes, 1u) << depoisPuxar;
      EXPECT_EQ(b->Itens(), 2u);
    } else {
      Transferir(*a);
      ASSERT_EQ(Linhas(), 1u);
      const int n = NumeroNaTabela();
      c.armar(*this);
      Puxar(*b, n);
      const json eb = b->Ultimo();
      aviso = eb["puxar"].get<bool>() ? eb["mensagem"].get<std::string>() : eb["aviso"].get<std::string>();
      depoisFalha = Onde(vezes);
      SoIncertaDuplica(vezes, b->Ultimo()["baixa"].get<int>() > 0, depoisFalha);
      s.LimparFalhas();
      b->Comando("rede");
      if (b->Comando("estado")["baixa"].get<int>() > 0)
        b->Comando("tecla tab"); // a baixa que ficou sem resposta é pedida de novo
      else if (b->Itens() == 0)
        Puxar(*b, n);
      depoisRetry = Onde(vezes);
      EXPECT_EQ(vezes, 1u) << depoisRetry;
      EXPECT_EQ(b->Itens(), 2u) << b->Ultimo().dump();
      depoisPuxar = "—";
    }
    tabela << "| " << c.nome << " | " << depoisFalha << " | " << Curto(aviso) << " | " << depoisRetry << " | "
           << depoisPuxar << " |\n";
  }
  std::cout << tabela.str() << std::endl;
}

TEST_F(DoisCaixas, PuxandoOMesmoNumeroAoMesmoTempoUmSoLeva) {
  a->Comando("lancar 7891000100103");
  Transferir(*a);
  ASSERT_EQ(Linhas(), 1u);
  // O outro caixa também abre o puxar; os dois leem a venda antes de qualquer DELETE chegar (o servidor segura
  // os dois DELETE um pouco), e cada um apaga pelo número e pelo id.
  std::unique_ptr<TCaixa> c = std::make_unique<TCaixa>("003", raiz + "/c", s, t);
  ASSERT_TRUE(c->Vivo());
  for (TCaixa *x : {b.get(), c.get()}) {
    x->Comando("tecla tab");
    x->Comando("digitar 1");
  }
  standin::Falha lento;
  lento.atrasoMs = 800;
  s.FalharProximas("DELETE", "/rest/v1/vendas_estacionadas", 2, lento);
  b->Enviar("tecla enter");
  c->Enviar("tecla enter");
  const json rb = b->Ler(), rc = c->Ler();
  const size_t ib = rb["carrinho"].size(), ic = rc["carrinho"].size();
  EXPECT_EQ((ib > 0) + (ic > 0) + Linhas(), 1u) << rb.dump() << rc.dump();
  const json &perdeu = ib > 0 ? rc : rb;
  // O que chegou por último ao servidor: ou o DELETE não achou a linha, ou (máquina lenta) a busca já não a achou.
  const std::string m = perdeu["mensagem"].get<std::string>();
  EXPECT_TRUE(m == "Esta venda já foi puxada por outro caixa (ou não deu pra apagar no servidor)." ||
              m == "Não existe venda transferida com o número 1.")
      << m;
  std::cout << "\npuxar ao mesmo tempo: B " << (ib ? "levou" : "não levou") << ", C " << (ic ? "levou" : "não levou")
            << ", tabela " << Linhas() << std::endl;
}

TEST_F(DoisCaixas, SubindoAoMesmoTempoCadaUmComOSeuNumero) {
  a->Comando("lancar 7891000100103");
  b->Comando("lancar 7894900011517");
  for (TCaixa *x : {a.get(), b.get()})
    x->Comando("tecla tab");
  // Os dois leem os números livres antes de qualquer POST: os dois escolhem o 1, um leva 23505 e escolhe de novo.
  standin::Falha lento;
  lento.atrasoMs = 300;
  s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=numero&", 2, lento);
  a->Enviar("tecla enter");
  b->Enviar("tecla enter");
  const json ra = a->Ler(), rb = b->Ler();
  EXPECT_EQ(ra["carrinho"].size(), 0u) << ra.dump();
  EXPECT_EQ(rb["carrinho"].size(), 0u) << rb.dump();
  std::vector<int> numeros;
  for (const json &l : s.Tabela("vendas_estacionadas"))
    numeros.push_back(l["numero"].get<int>());
  std::sort(numeros.begin(), numeros.end());
  EXPECT_EQ(numeros, (std::vector<int>{1, 2}));
  int colisoes = 0; // com a máquina carregada os dois nem sempre leem antes do primeiro POST
  for (const json &e : s.Log())
    colisoes += e["metodo"] == "POST" && e["status"] == 409;
  std::cout << "\nsubir ao mesmo tempo (" << colisoes << " POST com 409): A \"" << ra["aviso"].get<std::string>()
            << "\", B \"" << rb["aviso"].get<std::string>() << "\"" << std::endl;
}

} // namespace

// A promessa da janela através do que o caixa faz entre as rodadas: um reinício, um novo login na mesma loja, a carga
// completa no meio da leitura. A partida de cada varredura vem do começo da última varredura inteira, que vai ao disco
// com a marca, e a carga conta como uma varredura.
#include "tests/data/sincronia_servidor.h"

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace {

using namespace sincronia_teste;

constexpr long long kSeg = 1000, kMin = 60 * kSeg; // em milissegundos

class SincroniaReinicio : public SincroniaServidor {
protected:
  // O caixa fechado e aberto de novo: a lista vem do cache.
  static void Reiniciar() {
    DescartarSincronia();
    LimparCatalogo();
    ASSERT_TRUE(CarregarCatalogo());
  }
  // O logout e o login na mesma loja: o login lê o cache primeiro.
  static void NovoLogin() {
    DescartarSincronia();
    ASSERT_TRUE(CarregarCatalogo());
  }
  // A próxima página da sincronia não chega: a conexão é recusada.
  void SemInternet() { s.FalharProximas("GET", "/rest/v1/produtos", 1, {0, "", 0, true}); }
  // Espera a condição, com um prazo de verdade: false quando ele passou.
  static bool Ate(const std::function<bool()> &condicao) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condicao()) {
      if (std::chrono::steady_clock::now() > prazo)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

// Uma varredura que atravessa rodadas: 300 produtos importados num carimbo só (páginas de 4, 200 linhas por rodada).
// Entre a primeira e a segunda rodada dela, o produto 5 (já lido) muda com um carimbo de 20 s antes da importação e
// fica visível 2 min 20 s depois dele: atrás de onde a leitura parou. Uma rodada sem internet; a varredura acaba
// com a marca sete minutos depois da importação. Depois disso o caixa é reiniciado, ou faz logout e login: a
// mudança chega do mesmo jeito que chega no caixa que seguiu rodando, porque a partida vem do começo da varredura.
TEST_F(SincroniaReinicio, MudancaAtrasDaVarreduraChegaDepoisDeReiniciar) {
  TPaginaDe pagina(4);
  struct Caso {
    const char *nome;
    std::function<void()> depois;
  } casos[] = {
      {"seguiu rodando", [] {}},
      {"reiniciado", [] { Reiniciar(); }},
      {"logout e login na mesma loja", [] { NovoLogin(); }},
  };
  int hora = 6;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    s.Resetar();
    token = EntrarNoSubstituto(s, {kLoja, kOutra}).acesso;
    DescartarSincronia();
    const long long importacao = hora * 60 * kMin + 500;
    hora += 2;
    CatalogoInicial(kLoja, CarimboMs(importacao - 10 * kMin));
    s.SemearMercado(kLoja, 300, 0, CarimboMs(importacao));

    RelogioDoServidor(CarimboMs(importacao + 1 * kMin));
    const auto primeira = Rodadas(1);
    ASSERT_EQ(primeira.paginas, std::vector<int>{50});
    ASSERT_EQ(primeira.chegadas.size(), 200u);
    const std::string id = Mudar(5, 555, CarimboMs(importacao - 20 * kSeg)); // visível 2 min 20 s depois

    RelogioDoServidor(CarimboMs(importacao + 2 * kMin + 30 * kSeg));
    SemInternet();
    EXPECT_TRUE(Rodadas(1).chegadas.empty());

    const std::string novo = CarimboMs(importacao + 7 * kMin);
    s.SemearMercado(kLoja, 1, 300, novo);
    RelogioDoServidor(CarimboMs(importacao + 7 * kMin + 30 * kSeg));
    const auto ultima = Rodadas(1);
    EXPECT_EQ(ultima.chegadas.size(), 101u);
    ASSERT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(novo));
    ASSERT_DOUBLE_EQ(Precos().at(id), mercado::Produto(5, kLoja).preco);

    c.depois();
    Rodadas(30, [&](int r) { RelogioDoServidor(CarimboMs(importacao + 8 * kMin + 20 * kSeg * r)); });
    EXPECT_DOUBLE_EQ(Precos().at(id), 555);
  }
}

// Um produto com carimbo duas horas à frente do relógio do servidor (o relógio do banco adiantado e acertado depois):
// a marca vai para duas horas à frente. O caixa roda, fecha; com ele fechado, o produto 3 muda (carimbo da hora certa);
// aberto vinte minutos depois, a mudança chega. A marca menos cinco minutos não a alcança até o relógio passar as
// duas horas; o começo da última varredura, sim.
TEST_F(SincroniaReinicio, MarcaAdiantadaNaoEscondeMudancaDepoisDeReiniciar) {
  TPaginaDe pagina(4);
  const long long base = 10 * 60 * kMin;
  s.SemearMercado(kLoja, 10, 0, CarimboMs(base - 30 * kMin));
  RelogioDoServidor(CarimboMs(base));
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_TRUE(SalvarCatalogo());
  const std::string adiantado = CarimboMs(base + 2 * 60 * kMin);
  s.SemearMercado(kLoja, 1, 10, adiantado);
  const auto rodando = Rodadas(15, [&](int r) { RelogioDoServidor(CarimboMs(base + 1 * kMin + 20 * kSeg * r)); });
  ASSERT_EQ(rodando.chegadas.size(), 1u);
  ASSERT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(adiantado));

  const std::string id = Mudar(3, 555, CarimboMs(base + 10 * kMin));
  Reiniciar();
  Rodadas(30, [&](int r) { RelogioDoServidor(CarimboMs(base + 30 * kMin + 20 * kSeg * r)); });
  EXPECT_DOUBLE_EQ(Precos().at(id), 555);
}

// 1 234 produtos importados num carimbo só (páginas de 10), lidos em três rodadas por uma varredura que começa mais de
// cinco minutos depois da importação; daí em diante, uma página por rodada. Duas horas depois, sem nenhuma mudança, o
// caixa reinicia: continua numa página por rodada, e nada volta.
TEST_F(SincroniaReinicio, CaixaQuietoReiniciadoNaoReleAJanela) {
  TPaginaDe pagina(10);
  const long long importacao = 10 * 60 * kMin + 500;
  CatalogoInicial(kLoja, CarimboMs(importacao - 60 * kMin));
  s.SemearMercado(kLoja, 1234, 0, CarimboMs(importacao));
  const auto rodando =
      Rodadas(8, [&](int r) { RelogioDoServidor(CarimboMs(importacao + 5 * kMin + 10 * kSeg + 20 * kSeg * r)); });
  EXPECT_EQ(rodando.chegadas.size(), 1234u);
  ASSERT_EQ(rodando.paginas, (std::vector<int>{50, 50, 24, 1, 1, 1, 1, 1}));

  Reiniciar();
  const auto reaberto =
      Rodadas(3, [&](int r) { RelogioDoServidor(CarimboMs(importacao + 2 * 60 * kMin + 20 * kSeg * r)); });
  EXPECT_TRUE(reaberto.chegadas.empty()) << reaberto.chegadas.size() << " linhas que a lista já tem";
  EXPECT_EQ(reaberto.paginas, (std::vector<int>{1, 1, 1}));
}

// A carga completa (1 001 produtos: duas páginas) trocada enquanto uma rodada está presa no servidor. Depois de a
// carga ler a primeira página, o produto 7 muda com um carimbo de 4 min 50 s antes de ficar visível, e o produto
// 1000, da segunda página, com um carimbo de 20 s depois disso: a marca da carga fica nele, mais de cinco minutos à
// frente do carimbo do produto 7. A rodada presa acaba depois da troca e não apaga o começo da carga: a mudança do
// produto 7 chega.
TEST_F(SincroniaReinicio, CargaTrocadaComRodadaEmCursoNaoPerdeMudanca) {
  const long long antes = 9 * 60 * kMin + 500, c = 10 * 60 * kMin;
  s.SemearMercado(kLoja, 1001, 0, CarimboMs(antes));
  RelogioDoServidor(CarimboMs(antes + 30 * kMin));
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_TRUE(SalvarCatalogo());
  RelogioDoServidor(CarimboMs(antes + 40 * kMin));
  Rodadas(1);

  RelogioDoServidor(CarimboMs(c));
  standin::Falha presa;
  presa.atrasoMs = 3000;
  s.FalharProximasContendo("GET", "/rest/v1/produtos", "atualizado_em.asc", 1, presa);
  presa.atrasoMs = 1000;
  s.FalharProximasContendo("GET", "/rest/v1/produtos", "id=gt." + mercado::Produto(999, kLoja).id, 1, presa);
  s.LimparLog();
  IniciarSincronia();
  ASSERT_TRUE(Ate([&] { return s.EmCurso() > 0; })) << "a rodada não chegou ao servidor";
  IniciarCargaCompleta();
  const auto cargaLeu = [&] {
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/rest/v1/produtos" &&
          l.value("consulta", "").find("order=id") != std::string::npos)
        return true;
    return false;
  };
  ASSERT_TRUE(Ate(cargaLeu)) << "a primeira página da carga não foi lida";
  const std::string id = Mudar(7, 555, CarimboMs(c + 30 * kSeg - (4 * kMin + 50 * kSeg)));
  const std::string marca = CarimboMs(c + 50 * kSeg);
  Mudar(1000, 777, marca);
  bool trocou = false;
  ASSERT_TRUE(Ate([&] { return AplicarCargaCompleta(trocou, erro); })) << "a carga não acabou";
  ASSERT_TRUE(trocou) << erro;
  ASSERT_TRUE(SincroniaEmCurso()) << "a rodada acabou antes da troca";
  ASSERT_TRUE(SalvarCatalogo());
  ASSERT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(marca));
  ASSERT_DOUBLE_EQ(Precos().at(id), mercado::Produto(7, kLoja).preco);
  EsperarFiosCatalogo();
  std::vector<TProduto> linhas;
  EXPECT_FALSE(AplicarCatalogoDoFio(linhas)) << "a entrega de antes da troca valeu";

  Rodadas(10, [&](int r) { RelogioDoServidor(CarimboMs(c + 90 * kSeg + 20 * kSeg * r)); });
  EXPECT_DOUBLE_EQ(Precos().at(id), 555);
}

// A carga completa lê o produto 7 antes da mudança dele; uma rodada lê a mudança; só então a carga troca a lista. O
// preço novo fica, já na troca e nas rodadas seguintes, tenha a rodada entrado na lista ou ainda esperando a vez.
TEST_F(SincroniaReinicio, CargaTrocadaDepoisDaRodadaNaoVoltaPrecoVelho) {
  struct Caso {
    const char *nome;
    bool aplicada;
  } casos[] = {{"a rodada entrou na lista", true}, {"a rodada esperando o fio principal", false}};
  const long long antes = 9 * 60 * kMin + 500, c = 10 * 60 * kMin;
  s.SemearMercado(kLoja, 50, 0, CarimboMs(antes));
  double preco = 555;
  long long agora = c;
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    preco += 1;
    agora += 30 * kMin;
    RelogioDoServidor(CarimboMs(agora - 20 * kMin));
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    ASSERT_TRUE(SalvarCatalogo());

    RelogioDoServidor(CarimboMs(agora));
    IniciarCargaCompleta();
    EsperarFiosCatalogo();
    const std::string id = Mudar(7, preco, CarimboMs(agora + 10 * kSeg));
    RelogioDoServidor(CarimboMs(agora + 20 * kSeg));
    if (caso.aplicada) {
      ASSERT_EQ(Rodadas(1).chegadas.count(id), 1u);
    } else {
      IniciarSincronia();
      EsperarFiosCatalogo();
    }
    bool trocou = false;
    ASSERT_TRUE(AplicarCargaCompleta(trocou, erro));
    ASSERT_TRUE(trocou) << erro;
    ASSERT_TRUE(SalvarCatalogo());
    EXPECT_DOUBLE_EQ(Precos().at(id), preco) << "na troca";
    for (int r = 0; r < 3; ++r) {
      RelogioDoServidor(CarimboMs(agora + 40 * kSeg + 20 * kSeg * r));
      Rodadas(1);
      EXPECT_DOUBLE_EQ(Precos().at(id), preco) << "rodada " << r;
    }
  }
}

// O produto 4 muda (carimbo das 10:00) e uma rodada o lê; outra transação, que começou às 9:58, grava o mesmo
// produto às 10:01: o carimbo volta para trás, dentro dos cinco minutos. O caixa não roda até a carga completa das
// 10:10, que lê a versão de agora. A carga vale, na troca e nas rodadas seguintes: a versão da lista, mesmo de carimbo
// mais novo, é de antes de a carga começar.
TEST_F(SincroniaReinicio, CargaValeSobreVersaoLidaAntesDelaComCarimboMaisNovo) {
  const long long antes = 9 * 60 * kMin + 500, c = 10 * 60 * kMin;
  s.SemearMercado(kLoja, 20, 0, CarimboMs(antes));
  RelogioDoServidor(CarimboMs(antes + 30 * kMin));
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_TRUE(SalvarCatalogo());

  const std::string id = Mudar(4, 111, CarimboMs(c));
  RelogioDoServidor(CarimboMs(c + 10 * kSeg));
  ASSERT_EQ(Rodadas(1).chegadas.count(id), 1u);
  ASSERT_DOUBLE_EQ(Precos().at(id), 111);
  Mudar(4, 222, CarimboMs(c - 2 * kMin)); // visível às 10:01

  RelogioDoServidor(CarimboMs(c + 10 * kMin));
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_TRUE(SalvarCatalogo());
  EXPECT_DOUBLE_EQ(Precos().at(id), 222) << "na troca";
  Rodadas(3, [&](int r) { RelogioDoServidor(CarimboMs(c + 10 * kMin + 20 * kSeg * (r + 1))); });
  EXPECT_DOUBLE_EQ(Precos().at(id), 222) << "depois das rodadas";
}

// Histórias ao acaso, 40 sementes (páginas de 4): rodadas, rodadas sem internet, gravações atrasadas (até 4 min 59 s
// entre o carimbo e ficar visível), importações, mudanças e exclusões, rodadas com uma página presa no servidor (a
// leitura no meio, o relógio andando), reinícios, novos logins e cargas completas (também com uma rodada em curso).
// Depois de rodadas quietas, todo produto do servidor está na lista com o preço dele; o que a lista tem a mais é só o
// que o servidor apagou (a janela não traz exclusões, só a carga completa as leva).
TEST_F(SincroniaReinicio, HistoriasAoAcasoTerminamComOCatalogoDoServidor) {
  TPaginaDe pagina(4);
  constexpr int kSementes = 40, kEventos = 12;
  // Limites acumulados do sorteio de cada evento, em cem.
  constexpr int kRodada = 20, kSemInternet = 24, kGravacao = 40, kPresa = 84, kReinicio = 94, kLogin = 97;
  constexpr int kPresaMs = 60; // a página presa: tempo para o dono gravar enquanto a rodada está no meio
  for (int semente = 1; semente <= kSementes; ++semente) {
    SCOPED_TRACE("semente " + std::to_string(semente));
    s.Resetar();
    token = EntrarNoSubstituto(s, {kLoja, kOutra}).acesso;
    DescartarSincronia();
    LimparCatalogo();
    std::mt19937 g(static_cast<unsigned>(semente));
    const auto sorteio = [&](long long de, long long ate) {
      return std::uniform_int_distribution<long long>(de, ate)(g);
    };
    long long agora = 8 * 60 * kMin;
    std::vector<int> vivos; // os produtos do servidor, pelo número no mercado
    std::set<std::string> apagados;
    std::set<long long> usados; // um carimbo por gravação: o mesmo id com o mesmo carimbo é a mesma linha
    int proximo = 0;
    // Uma gravação visível agora, carimbada até 4 min 59 s antes: um terço na hora, um terço em qualquer ponto dos
    // cinco minutos, um terço perto do limite (a transação longa); a tardia, sempre perto dele.
    const auto carimbo = [&](bool tardia) {
      const long long tipo = tardia ? 2 : sorteio(0, 2);
      long long ms = agora - (tipo == 0   ? sorteio(0, 5 * kSeg)
                              : tipo == 1 ? sorteio(0, 299 * kSeg)
                                          : sorteio(270 * kSeg, 299 * kSeg));
      while (!usados.insert(ms).second)
        ++ms;
      return CarimboMs(ms);
    };
    const auto importar = [&](int n, const std::string &em) {
      s.SemearMercado(kLoja, n, proximo, em);
      for (int i = 0; i < n; ++i)
        vivos.push_back(proximo++);
    };
    const auto sortearVivo = [&] { return static_cast<size_t>(sorteio(0, static_cast<long long>(vivos.size()) - 1)); };
    const auto gravar = [&](bool tardia) {
      const long long tipo = vivos.size() < 5 ? 0 : sorteio(0, 9);
      if (tipo < 3) {
        importar(static_cast<int>(sorteio(2, 10)), carimbo(tardia));
      } else if (tipo == 3 && !tardia) {
        const size_t i = sortearVivo();
        const std::string id = mercado::Produto(vivos[i], kLoja).id;
        ASSERT_EQ(s.Rest("DELETE", "/rest/v1/produtos?id=eq." + id, "", token).status, 204);
        apagados.insert(id);
        vivos.erase(vivos.begin() + static_cast<long>(i));
      } else {
        const int i = vivos[sortearVivo()];
        const double preco = static_cast<double>(sorteio(100, 99999)) / 100;
        const std::string em = carimbo(tardia);
        Mudar(i, preco, em);
      }
    };
    const auto aplicar = [] {
      std::vector<TProduto> linhas;
      if (AplicarCatalogoDoFio(linhas) && !linhas.empty()) {
        EXPECT_TRUE(MesclarProdutos(linhas, kLoja));
        EXPECT_TRUE(SalvarCatalogo());
      }
    };
    const auto rodada = [&] {
      RelogioDoServidor(CarimboMs(agora));
      IniciarSincronia();
      EsperarFiosCatalogo();
      aplicar();
    };
    // A carga completa pedida com o caixa aberto: desce num fio, troca a lista aqui (também com uma rodada em curso).
    const auto carga = [&] {
      IniciarCargaCompleta();
      bool trocou = false;
      std::string erro;
      ASSERT_TRUE(Ate([&] { return AplicarCargaCompleta(trocou, erro); })) << "a carga não acabou";
      ASSERT_TRUE(trocou) << erro;
      ASSERT_TRUE(SalvarCatalogo());
    };

    importar(static_cast<int>(sorteio(15, 40)), CarimboMs(agora - 30 * kMin));
    RelogioDoServidor(CarimboMs(agora));
    carga();
    for (int e = 0; e < kEventos; ++e) {
      agora += sorteio(0, 9) == 0 ? sorteio(3 * kMin, 12 * kMin) : sorteio(2 * kSeg, 60 * kSeg);
      RelogioDoServidor(CarimboMs(agora));
      const long long evento = sorteio(0, 99);
      if (evento < kRodada) {
        rodada();
      } else if (evento < kSemInternet) {
        SemInternet();
        rodada();
      } else if (evento < kGravacao) {
        gravar(false);
      } else if (evento < kPresa) {
        // A página seguinte à primeira presa no servidor. Lida a primeira, o dono grava o que uma transação longa
        // carimbou perto de cinco minutos antes e mais o que vier, com o relógio andando, ou chega uma carga completa.
        // O caixa não lê o relógio no meio da rodada: ele anda quando ela acaba. Logo depois, às vezes, o caixa
        // reinicia ou troca de login.
        standin::Falha presa;
        presa.atrasoMs = kPresaMs;
        s.FalharProximasContendo("GET", "/rest/v1/produtos", "or=(", 1, presa);
        s.LimparLog();
        IniciarSincronia();
        ASSERT_TRUE(Ate([&] { return !SincroniaEmCurso() || GetsDeProdutos() > 0; }));
        for (long long n = 0, total = sorteio(2, 4); n < total; ++n) {
          agora += sorteio(2 * kSeg, 40 * kSeg);
          if (n > 0 && sorteio(0, 9) == 0)
            carga();
          else
            gravar(n == 0);
        }
        EsperarFiosCatalogo();
        RelogioDoServidor(CarimboMs(agora));
        aplicar();
        s.LimparFalhas();
        const long long depois = sorteio(0, 3);
        if (depois == 0)
          Reiniciar();
        else if (depois == 1)
          NovoLogin();
      } else if (evento < kReinicio) {
        Reiniciar();
      } else if (evento < kLogin) {
        NovoLogin();
      } else {
        carga();
      }
    }
    for (int r = 0; r < 3; ++r) {
      agora += 20 * kSeg;
      rodada();
    }

    const auto precos = Precos();
    std::set<std::string> doServidor;
    std::string diferentes;
    int nDiferentes = 0;
    for (const auto &linha : s.Tabela("produtos")) {
      if (linha.value("empresa_id", "") != kLoja)
        continue;
      const std::string id = linha.value("id", "");
      doServidor.insert(id);
      const auto it = precos.find(id);
      if (it != precos.end() && std::abs(it->second - linha.value("preco", 0.0)) < 0.001)
        continue;
      if (++nDiferentes <= 3)
        diferentes += "\n  " + id + (it == precos.end() ? " fora da lista" : " a " + std::to_string(it->second)) +
                      "; no servidor " + linha.dump();
    }
    EXPECT_EQ(nDiferentes, 0) << "produtos do servidor fora da lista ou com outro preço:" << diferentes;
    EXPECT_EQ(doServidor.size(), vivos.size());
    for (const auto &[id, preco] : precos)
      EXPECT_TRUE(doServidor.count(id) || apagados.count(id)) << id << " na lista sem estar no servidor";
  }
}

} // namespace

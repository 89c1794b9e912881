// A janela da sincronia contra o servidor substituto: a promessa (uma mudança visível até cinco minutos depois do seu
// carimbo chega, faça o caixa o que fizer), a leitura pela chave (carimbo, id) de rodada em rodada, um produto apagado
// no meio, o caixa quieto que descansa e a hora sem internet lida uma vez.
#include "tests/data/sincronia_servidor.h"

#include <chrono>
#include <thread>

using nlohmann::json;

namespace {

using namespace sincronia_teste;

// A promessa, caso a caso (páginas de 4; cada caso na sua hora, com a marca em hh:11:00.5). Os tempos são em
// segundos a partir da marca: 'r' uma rodada com o relógio do servidor ali; 'm' produtos novos com esse carimbo,
// gravados naquele ponto da história; 'p' o caixa fechado e aberto de novo (a lista lida do cache). Cada produto
// chega uma vez.
TEST_F(SincroniaServidor, MudancaVisivelAteCincoMinutosDepoisDoCarimboChega) {
  TPaginaDe pagina(4);
  struct TEvento {
    char tipo;
    double seg;
    int linhas = 1;   // 'm': quantos produtos
    double passo = 0; // 'm': segundos entre os carimbos deles
  };
  struct Caso {
    const char *nome;
    std::vector<TEvento> eventos;
  };
  const Caso casos[] = {
      {"importação de 60 gravada depois da última rodada; a rodada seguinte uma hora depois",
       {{'r', 10}, {'m', -20, 60}, {'r', 3610}, {'r', 3630}}},
      {"rodadas na marca + 4:40 e + 5:10; entre elas, mudanças na marca e 5 s antes",
       {{'r', 280}, {'m', 0}, {'m', -5}, {'r', 310}, {'r', 330}}},
      {"90 s antes da marca, gravada um minuto depois dela; uma hora sem internet com mais 8",
       {{'r', 1}, {'m', -90}, {'m', 300, 8, 420}, {'r', 3660}, {'r', 3680}}},
      {"gravada logo antes de o caixa fechar; aberto meia hora depois",
       {{'r', 10}, {'m', -120}, {'p', 0}, {'r', 1800}}},
      // A primeira varredura (duas rodadas) lê os 300 da janela. Atrás dela, uma mudança gravada 299 s depois do
      // carimbo, e outra que anda a marca para mais de cinco minutos depois desse carimbo: nem a marca nem a marca
      // menos cinco minutos a alcançam.
      {"atrás de uma varredura que atravessa rodadas, com o relógio e a marca andando",
       {{'m', 1, 300, 1},
        {'r', 300},
        {'m', 6},
        {'m', 315},
        {'r', 320},
        {'r', 340},
        {'r', 360},
        {'r', 380},
        {'r', 400}}},
  };
  int hora = 6, produto = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const long long marca = hora * 3600000LL + 11 * 60000 + 500;
    hora += 2;
    auto em = [&](double seg) { return CarimboMs(marca + static_cast<long long>(seg * 1000)); };
    CatalogoInicial(kLoja, em(0));
    std::set<std::string> gravados;
    std::map<std::string, int> chegadas;
    for (const auto &ev : c.eventos) {
      if (ev.tipo == 'r') {
        RelogioDoServidor(em(ev.seg));
        for (const auto &[id, n] : Rodadas(1).chegadas)
          chegadas[id] += n;
      } else if (ev.tipo == 'm') {
        for (int i = 0; i < ev.linhas; ++i, ++produto) {
          s.SemearMercado(kLoja, 1, produto, em(ev.seg + i * ev.passo));
          gravados.insert(mercado::Produto(produto, kLoja).id);
        }
      } else {
        DescartarSincronia();
        LimparCatalogo();
        ASSERT_TRUE(CarregarCatalogo());
      }
    }
    for (const auto &id : gravados)
      EXPECT_EQ(chegadas[id], 1) << id;
    EXPECT_EQ(chegadas.size(), gravados.size());
  }
}

// Uma hora sem internet com 400 mudanças (páginas de 4: cem páginas) é lida uma vez: duas rodadas no limite e a
// página que fecha a janela. As rodadas seguintes releem só o que mudou nos cinco minutos antes da marca (33
// mudanças: nove páginas e a que fecha), cada vez menos, até descansar numa página.
TEST_F(SincroniaServidor, HoraSemInternetELidaUmaVez) {
  TPaginaDe pagina(4);
  const long long marca = 10 * 3600000LL;
  CatalogoInicial(kLoja, CarimboMs(marca));
  RelogioDoServidor(CarimboMs(marca + 10000));
  Rodadas(1);
  for (int i = 0; i < 400; ++i)
    s.SemearMercado(kLoja, 1, i, CarimboMs(marca + 9000LL * (i + 1)));
  const auto rodadas = Rodadas(16, [&](int r) { RelogioDoServidor(CarimboMs(marca + 61 * 60000LL + 20000LL * r)); });
  EXPECT_EQ(rodadas.chegadas.size(), 400u);
  for (const auto &[id, n] : rodadas.chegadas)
    EXPECT_EQ(n, 1) << id;
  ASSERT_EQ(rodadas.paginas.size(), 16u);
  EXPECT_EQ(std::vector<int>(rodadas.paginas.begin(), rodadas.paginas.begin() + 3), (std::vector<int>{50, 50, 1}));
  for (size_t r = 3; r < rodadas.paginas.size(); ++r)
    EXPECT_LE(rodadas.paginas[r], 10) << "rodada " << r;
  EXPECT_EQ(rodadas.paginas.back(), 1);
}

// 40 produtos novos, carimbos de 20 em 20 s, lidos numa rodada (páginas de 4). Com a quarta página presa no
// servidor, um produto já lido é apagado; depois, uma hora sem internet. Cada um dos outros 39 está na lista: a
// página seguinte continua da última linha lida, e o apagado não tira nenhuma do lugar.
TEST_F(SincroniaServidor, ApagadoNaJanelaNaoEscondeOutroProduto) {
  TPaginaDe pagina(4);
  const long long marca = 10 * 3600000LL;
  CatalogoInicial(kLoja, CarimboMs(marca));
  for (int i = 0; i < 40; ++i)
    s.SemearMercado(kLoja, 1, i, CarimboMs(marca + 20000LL * (i + 1)));
  RelogioDoServidor(CarimboMs(marca + 14 * 60000LL));
  standin::Falha presa;
  presa.atrasoMs = 1500;
  // A quarta página continua da décima segunda linha, o produto 11.
  s.FalharProximasContendo("GET", "/rest/v1/produtos", mercado::Produto(11, kLoja).id, 1, presa);
  s.LimparLog();
  IniciarSincronia();
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (GetsDeProdutos() < 3 || s.EmCurso() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), prazo) << "a quarta página não chegou ao servidor";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto r = s.Rest("DELETE", "/rest/v1/produtos?id=eq." + mercado::Produto(2, kLoja).id, "", token);
  ASSERT_EQ(r.status, 204) << r.corpo;
  EsperarFiosCatalogo();
  std::vector<TProduto> linhas;
  ASSERT_TRUE(AplicarCatalogoDoFio(linhas));
  ASSERT_TRUE(MesclarProdutos(linhas, kLoja));
  ASSERT_TRUE(SalvarCatalogo());
  Rodadas(2, [&](int r) { RelogioDoServidor(CarimboMs(marca + 74 * 60000LL + 20000LL * r)); });
  std::set<std::string> ids;
  for (const auto &p : Catalogo)
    ids.insert(p.id);
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(ids.count(mercado::Produto(i, kLoja).id)) << "produto " << i;
}

// 50 500 linhas com o mesmo carimbo: a rodada para nas 50 páginas e entrega o que leu; a seguinte continua pelo id
// dentro do carimbo, numa página, sem carga completa, e depois disso a rodada quieta custa uma página.
TEST_F(SincroniaServidor, LimiteDePaginasNumCarimboSoContinuaPeloId) {
  PULAR_NO_TSAN();
  CatalogoInicial(kLoja, "2025-02-01T10:00:00+00:00");
  s.SemearMercado(kLoja, 50500, 0, kCarimbo);
  s.LimparLog();
  TomarPedidoCatalogoInteiro();
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 50);
  EXPECT_EQ(linhas.size(), 50000u);
  EXPECT_EQ(CursorCatalogo(), kCarimbo);
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 500u);
  EXPECT_EQ(GetsDeProdutos(), 1);
  EXPECT_EQ(Catalogo.Count(), 50501);
  s.LimparLog();
  EXPECT_FALSE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 1);
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
}

// Uma mudança em massa (todos os produtos com um carimbo só, mais do que cabe numa rodada), com páginas de 10
// linhas (50 páginas = 500 linhas por rodada): cada produto chega uma vez, nenhuma carga completa é pedida, e
// daí em diante a rodada quieta custa uma página. Um produto mudado depois chega na rodada seguinte. O mesmo
// depois de uma carga completa (no fio, trocada no principal): as linhas do carimbo dela não voltam.
TEST_F(SincroniaServidor, MudancaEmMassaConvergeSemCargaCompleta) {
  TPaginaDe pagina(10);
  CatalogoInicial();
  const int kTotal = 1234;
  s.SemearMercado(kLoja, kTotal, 0, kCarimbo);
  TomarPedidoCatalogoInteiro();
  std::map<std::string, int> chegadas;
  std::vector<int> gets;
  std::vector<TProduto> linhas;
  for (int r = 0; r < 8; ++r) {
    s.LimparLog();
    if (Rodada(linhas))
      for (const auto &p : linhas)
        ++chegadas[p.id];
    gets.push_back(GetsDeProdutos());
    EXPECT_FALSE(TomarPedidoCatalogoInteiro()) << "rodada " << r;
  }
  EXPECT_EQ(chegadas.size(), static_cast<size_t>(kTotal));
  for (const auto &[id, n] : chegadas)
    EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(Catalogo.Count(), kTotal + 1);
  EXPECT_EQ(CursorCatalogo(), kCarimbo);
  // 1234 linhas: duas rodadas no limite de 50 páginas, a terceira lê o resto e a página curta que fecha a janela; as
  // quietas, uma página.
  EXPECT_EQ(gets, (std::vector<int>{50, 50, 24, 1, 1, 1, 1, 1}));

  // A carga completa pedida com o caixa aberto: baixada no fio, trocada aqui; o carimbo da massa não volta.
  IniciarCargaCompleta();
  EsperarFiosCatalogo();
  bool trocou = false;
  std::string erro;
  ASSERT_TRUE(AplicarCargaCompleta(trocou, erro));
  ASSERT_TRUE(trocou) << erro;
  EXPECT_EQ(Catalogo.Count(), kTotal);
  for (int r = 0; r < 3; ++r) {
    s.LimparLog();
    EXPECT_FALSE(Rodada(linhas)) << "rodada " << r << " trouxe " << linhas.size();
    EXPECT_EQ(GetsDeProdutos(), 1);
  }
  const std::string id = mercado::Produto(7, kLoja).id;
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, R"({"preco":55.5})", token).status, 204);
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_DOUBLE_EQ(linhas[0].preco, 55.5);
  EXPECT_LE(GetsDeProdutos(), 2);

  // Outra carga: a linha da janela (a mudada) chegou com ela; a rodada seguinte não a entrega de novo.
  int quantidade = 0;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  s.LimparLog();
  EXPECT_FALSE(Rodada(linhas)) << linhas.size();
  EXPECT_EQ(GetsDeProdutos(), 1);

  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
}

// Uma janela cheia que não tem como seguir: o servidor responde sempre a mesma página cheia, ou nenhuma linha dela
// tem um id que caiba na URL. A rodada parada pede a carga completa uma vez pela marca, não de novo na rodada seguinte
// nem depois de a carga trocar a lista (a mesma janela, cheia).
TEST_F(SincroniaServidor, JanelaQueNaoContinuaPedeCargaCompletaUmaVez) {
  TPaginaDe paginaDe(4);
  struct Caso {
    const char *nome;
    size_t tamanhoId;
    int gets; // os da primeira rodada
  } casos[] = {{"a página seguinte é a mesma", 70, 2}, {"nenhum id cabe na URL", 300, 1}};
  const std::string marca = "2025-02-01T10:00:03+00:00";
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    DescartarSincronia();
    CatalogoInicial(kLoja, marca);
    json pagina = json::array();
    for (int k = 0; k < 4; ++k)
      pagina.push_back({{"id", std::string(c.tamanhoId, static_cast<char>('a' + k))},
                        {"nome", "LONGO"},
                        {"preco", 1},
                        {"atualizado_em", "2025-02-01T10:00:0" + std::to_string(k) + "+00:00"}});
    s.LimparFalhas();
    s.FalharProximas("GET", "/rest/v1/produtos", 1000, {200, pagina.dump(), 0, false, false, false});
    TomarPedidoCatalogoInteiro();
    std::vector<TProduto> linhas;
    s.LimparLog();
    Rodada(linhas);
    EXPECT_EQ(GetsDeProdutos(), c.gets);
    EXPECT_TRUE(TomarPedidoCatalogoInteiro());
    Rodada(linhas);
    EXPECT_FALSE(TomarPedidoCatalogoInteiro());
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    ASSERT_EQ(CursorCatalogo(), marca);
    for (int r = 0; r < 2; ++r) {
      Rodada(linhas);
      EXPECT_FALSE(TomarPedidoCatalogoInteiro()) << "rodada " << r;
    }
  }
  s.LimparFalhas();
}

// Sem carga completa: cem lotes novos de seis linhas (uma página e meia), mais que as 50 páginas de uma rodada. A
// janela continua, na rodada seguinte, de onde parou (no meio de um lote): todo produto chega.
TEST_F(SincroniaServidor, JanelaMaiorQueUmaRodadaContinuaDeOndeParou) {
  TPaginaDe pagina(4);
  CatalogoInicial();
  constexpr int kLotes = 100, kLinhas = 6;
  for (int k = 0; k < kLotes; ++k) {
    char carimbo[40];
    std::snprintf(carimbo, sizeof carimbo, "2025-02-01T10:%02d:%02d.5+00:00", 2 * k / 60, 2 * k % 60);
    s.SemearMercado(kLoja, kLinhas, kLinhas * k, carimbo);
  }
  Rodadas(10);
  EXPECT_EQ(Catalogo.Count(), kLotes * kLinhas + 1);
  std::set<std::string> ids;
  for (const auto &p : Catalogo)
    ids.insert(p.id);
  for (int i = 0; i < kLotes * kLinhas; ++i)
    EXPECT_TRUE(ids.count(mercado::Produto(i, kLoja).id)) << "produto " << i;
}

// Duas páginas cheias seguidas, cada uma num carimbo só (páginas de 4): a leitura segue pelo id dentro do carimbo e
// as linhas depois delas ainda chegam, e também a mais nova, dez minutos depois.
TEST_F(SincroniaServidor, CarimbosCheiosSeguidosNaoEscondemOQueVemDepois) {
  TPaginaDe pagina(4);
  CatalogoInicial();
  s.SemearMercado(kLoja, 4, 0, "2025-02-01T10:00:00.5+00:00");
  s.SemearMercado(kLoja, 4, 4, "2025-02-01T10:00:01.5+00:00");
  for (int i = 0; i < 4; ++i)
    s.SemearMercado(kLoja, 1, 8 + i, "2025-02-01T10:00:0" + std::to_string(2 + i) + ".5+00:00");
  s.SemearMercado(kLoja, 1, 12, "2025-02-01T10:10:00.5+00:00");
  std::vector<TProduto> linhas;
  for (int r = 0; r < 2; ++r)
    Rodada(linhas);
  EXPECT_EQ(Catalogo.Count(), 14);
  for (int i = 0; i < 13; ++i)
    EXPECT_GE(AcharProduto(mercado::Produto(i, kLoja).codigo), 0) << "produto " << i;
}

// Depois da carga completa (feita um minuto depois do mais novo), uma janela maior que uma rodada (páginas de 4;
// produtos com carimbos a cada passo desde hh:00:00.5) é lida de rodada em rodada. Antes de uma rodada que continua de
// uma parada, o dono grava o produto 5 com um carimbo de menos de cinco minutos antes, mas antes do ponto em que a
// leitura parou (uma gravação que chega atrasada), e o produto n - 10 com um carimbo que anda a marca além de cinco
// minutos: os dois chegam, só eles, uma vez, e a marca fica no mais novo.
TEST_F(SincroniaServidor, GravacaoAtrasadaAntesDaParadaChega) {
  TPaginaDe pagina(4);
  struct Caso {
    int produtos, passoMs;
    int rodada; // a gravação vem antes desta rodada
    int hora;   // cada caso numa hora sua: os produtos do anterior ficam fora da janela
  } casos[] = {
      {250, 1000, 1, 10}, // 62 páginas: a rodada 0 para na página 50, a 1 continua até o fim
      {450, 500, 2, 12},  // 113 páginas: as rodadas 0 e 1 param, a 2 continua até o fim
      {450, 500, 1, 14},  // a gravação antes da primeira continuação, que também para
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.produtos) + " produtos, gravação antes da rodada " + std::to_string(c.rodada));
    const int base = 1000 * c.hora;
    for (int i = 0; i < c.produtos; ++i)
      s.SemearMercado(kLoja, 1, base + i, Carimbo(c.hora, 500 + i * c.passoMs));
    const std::string maisNovo = Carimbo(c.hora, 500 + (c.produtos - 1) * c.passoMs);
    RelogioDoServidor(DeslocarCarimbo(maisNovo, -1));
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    ASSERT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(maisNovo));

    const std::string depois = Carimbo(c.hora, 30 * 60000 + 500);
    std::map<std::string, double> mudados;
    const auto rodadas = Rodadas(c.rodada + 5, [&](int r) {
      if (r != c.rodada)
        return;
      mudados[Mudar(base + 5, 555, Carimbo(c.hora, 30500))] = 555;
      mudados[Mudar(base + c.produtos - 10, 777, depois)] = 777;
    });
    EXPECT_EQ(rodadas.paginas[0], 50);
    for (const auto &[id, n] : rodadas.chegadas) {
      EXPECT_TRUE(mudados.count(id)) << id << " chegou " << n << " vez(es) sem ter mudado";
      EXPECT_EQ(n, 1) << id;
    }
    const auto precos = Precos();
    for (const auto &[id, preco] : mudados)
      EXPECT_DOUBLE_EQ(precos.at(id), preco) << id;
    EXPECT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(depois));
  }
}

// Uma importação em massa: 25 974 produtos em 26 carimbos num quarto de segundo (999 por carimbo), mais do que as
// 20 000 chaves das vistas, e a carga completa 30 s depois. O caixa quieto, numa rodada a cada dois minutos:
// - enquanto o começo da varredura anterior não passa cinco minutos da marca, a janela é relida inteira, e nenhuma
//   linha volta: a lista já tem cada id com o seu carimbo;
// - daí em diante (desde sete minutos e meio depois da marca), uma página por rodada;
// - o caixa que ficou uma hora sem rodar recebe cada mudança dessa hora, e só elas, e volta a uma página.
TEST_F(SincroniaServidor, CargaEmMassaNaoVoltaECaixaQuietoDescansa) {
  PULAR_NO_TSAN();
  constexpr int kLotes = 26, kPorLote = 999;
  for (int k = 0; k < kLotes; ++k)
    s.SemearMercado(kLoja, kPorLote, k * kPorLote, Carimbo(10, 10 * k));
  const long long marcaMs = 10 * 3600000LL + 250;
  RelogioDoServidor(CarimboMs(marcaMs + 30000));
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_EQ(quantidade, kLotes * kPorLote);
  const std::string marca = CursorCatalogo();
  ASSERT_EQ(NormalizarCarimbo(marca), NormalizarCarimbo(CarimboMs(marcaMs)));

  const auto quieto = Rodadas(5, [&](int r) { RelogioDoServidor(CarimboMs(marcaMs + 90000 + 120000LL * r)); });
  EXPECT_TRUE(quieto.chegadas.empty()) << quieto.chegadas.size() << " linhas que a lista já tem";
  EXPECT_EQ(quieto.paginas, (std::vector<int>{26, 26, 26, 1, 1}));

  // Uma hora sem rodar: mudanças com carimbos ao longo dela, a primeira um minuto depois da marca.
  std::map<std::string, double> mudados;
  for (int k = 0; k < 12; ++k)
    mudados[Mudar(k * 2000, 100 + k, DeslocarCarimbo(marca, -(1 + 5 * k)))] = 100 + k;
  RelogioDoServidor(DeslocarCarimbo(marca, -65));
  const auto rodadas = Rodadas(2);
  EXPECT_EQ(rodadas.chegadas.size(), mudados.size());
  for (const auto &[id, n] : rodadas.chegadas) {
    EXPECT_TRUE(mudados.count(id)) << id << " chegou sem ter mudado";
    EXPECT_EQ(n, 1) << id;
  }
  const auto precos = Precos();
  for (const auto &[id, preco] : mudados)
    EXPECT_DOUBLE_EQ(precos.at(id), preco) << id;
  EXPECT_EQ(rodadas.paginas, (std::vector<int>{1, 1}));
}

// Carimbos que andam: o limite não pede carga completa e a rodada seguinte continua da última linha lida.
TEST_F(SincroniaServidor, LimiteDePaginasComCarimbosQueAndam) {
  PULAR_NO_TSAN();
  CatalogoInicial();
  s.SemearMercado(kLoja, 25000, 0, "2025-02-01T10:00:00+00:00");
  s.SemearMercado(kLoja, 25000, 25000, "2025-02-01T11:00:00+00:00");
  s.SemearMercado(kLoja, 700, 50000, "2025-02-01T12:00:00+00:00");
  TomarPedidoCatalogoInteiro();
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 50000u);
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T11:00:00+00:00");
  // A seguinte continua depois da última linha das 11 h e lê as 700 que faltavam; nada do que já chegou vem de novo.
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 700u);
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].value("consulta", "").find("or=(atualizado_em.gt.\"2025-02-01T11:00:00+00:00\","), std::string::npos)
      << log[0].value("consulta", "");
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T12:00:00+00:00");
  EXPECT_EQ(Catalogo.Count(), 50701);
}

} // namespace

// Corrida na mesma venda: o fio da tela grava "nfce" (GravarLocal) e manda já (EnviarVendaAgora) enquanto
// uma passada do enviador manda o mesmo arquivo, com atrasos ao acaso no substituto. Sempre uma cópia só,
// o pedido uma vez no servidor, e o "nfce" nunca se perde. TARVIO_CORRIDA_VOLTAS muda o número de voltas.
#include "tests/data/uenviador_teste.h"

#include <random>

using namespace teste_enviador;

namespace {

class Corrida : public AmbienteEnviador {};

TEST_F(Corrida, TelaEFioNaMesmaVenda) {
  const char *v = std::getenv("TARVIO_CORRIDA_VOLTAS");
  const int voltas = v && *v ? std::atoi(v) : 40;
  std::mt19937 rnd(77);
  for (int k = 0; k < voltas * 6; ++k) {
    standin::Falha atraso;
    atraso.atrasoMs = int(rnd() % 25);
    s.FalharProximas("", "/rest/*", 1, atraso);
  }
  for (int i = 0; i < voltas; ++i) {
    SCOPED_TRACE(i);
    const std::string ref = "corrida-" + std::to_string(i);
    const std::string caminho = Gravar(ref + ".json", Venda(ref));
    const std::string nfce = "autorizada-" + std::to_string(i);
    const int ordem = int(rnd() % 3);
    std::thread fio(UmaPassada);
    if (ordem == 1)
      std::this_thread::yield();
    std::string final, id, erro;
    bool gravou;
    if (ordem == 2) {
      EXPECT_TRUE(EnviarVendaAgora(caminho, final, id, erro)) << erro;
      gravou = GravarLocal(caminho, "nfce", nfce);
    } else {
      gravou = GravarLocal(caminho, "nfce", nfce);
      EXPECT_TRUE(EnviarVendaAgora(caminho, final, id, erro)) << erro;
    }
    fio.join();
    EXPECT_TRUE(gravou);
    EXPECT_FALSE(plat::FileExists(caminho));
    EXPECT_EQ(final, fila + "enviadas/" + ref + ".json");
    int copias = 0;
    for (const auto &e : std::filesystem::directory_iterator(fila + "enviadas"))
      copias += e.path().filename().string().rfind(ref + ".json", 0) == 0;
    EXPECT_EQ(copias, 1);
    const json venda = LerJson(fila + "enviadas/" + ref + ".json");
    EXPECT_EQ(venda["local"].value("nfce", ""), nfce);
    EXPECT_EQ(venda["local"].value("pedido_id", ""), id);
  }
  std::map<std::string, int> refs;
  for (const auto &p : Pedidos())
    ++refs[p["client_ref"]];
  EXPECT_EQ(refs.size(), size_t(voltas));
  for (const auto &[ref, n] : refs)
    EXPECT_EQ(n, 1) << ref;
}

} // namespace

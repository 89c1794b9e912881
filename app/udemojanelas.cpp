#include "app/udemojanelas.h"

#include "core/auth/usenhanova.h"
#include "core/umodosuporte.h"
#include "platform/app.h"

#include <cstdio>

void LojasDeExemplo(std::vector<std::string> &ids, std::vector<std::string> &nomes, std::string &doCaixa) {
  nomes = {"Açougue Boi Bom", "Bar do Zé",       "Café Central",     "Doceria Estrela", "Empório São Pedro",
           "Farmácia Vida",   "Mercado Exemplo", "Padaria São João", "Quitanda Verde",  "Restaurante Sol"};
  ids.clear();
  for (size_t i = 0; i < nomes.size(); ++i)
    ids.push_back("loja-exemplo-" + std::to_string(i + 1));
  doCaixa = ids[6];
}

int ExecutarDemoJanela(TAcaoPartida acao) {
  std::string erro;
  if (!plat::app::Initialize(erro)) {
    std::fprintf(stderr, "%s\n", erro.c_str());
    return 1;
  }
  if (acao == TAcaoPartida::DemoSenha) {
    TFormSenha f("Maria Oliveira");
    f.Demo = true;
    f.Executar(nullptr);
  } else {
    std::vector<std::string> ids, nomes;
    std::string doCaixa;
    LojasDeExemplo(ids, nomes, doCaixa);
    const int escolhida = EscolherLojaSuporte(ids, nomes, doCaixa);
    std::printf("%s\n", escolhida < 0 ? "cancelada" : nomes[size_t(escolhida)].c_str());
  }
  plat::app::Shutdown();
  return 0;
}

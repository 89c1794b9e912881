// Os estados do caixa na guarda dos testes (guarda_processo.h): a sessão e o que vem com ela, os endereços e o
// estado da rede, as configurações e os modos da partida, que os testes preparam à vontade.
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/umodosuporte.h"
#include "core/upartida.h"
#include "core/uvigia.h"
#include "sale/uvenda.h"
#include "tests/comum/guarda_processo.h"

namespace {

void EstadosDoCaixa(TEstadosProcesso &e) {
  e.Guardados.push_back([] { return [v = Sessao()] { DefinirSessao(v); }; });
  e.Guardados.push_back([] { return [v = Permissoes()] { DefinirPermissoes(v); }; });
  e.Guardados.push_back([] { return [v = NumeroCaixa()] { DefinirNumeroCaixa(v); }; });
  e.Guardados.push_back([] { return [v = DiferencaRelogio()] { DefinirDiferencaRelogio(v); }; });
  e.Guardados.push_back([] { return [v = Enderecos()] { DefinirEnderecos(v); }; });
  e.Guardados.push_back([] { return [v = EstadoRede()] { DefinirEstadoRede(v); }; });
  e.Guardados.push_back([] { return [v = Config()] { DefinirConfig(v); }; });
  e.Guardados.push_back([] { return [v = ModoSuporte()] { DefinirModoSuporte(v); }; });
  // A linha guardada já vem unida e em minúsculas: de volta como um parâmetro só, dá a mesma.
  e.Guardados.push_back([] { return [v = LinhaComando()] { DefinirLinhaComando({v}); }; });
  e.Guardados.push_back([] {
    return [d = Demo, c = DemoCarga, l = DemoLogin, a = DemoAbertura, m = UsuarioMinimizou] {
      Demo = d;
      DemoCarga = c;
      DemoLogin = l;
      DemoAbertura = a;
      UsuarioMinimizou = m;
    };
  });
  // Os eventos urgentes de um teste pedem ao suporte o relatório já; o pedido não vale para o teste seguinte.
  e.Guardados.push_back([] { return [] { TomarRelatarJa(); }; });
  // Só o novo login a limpa; deixada, a volta do relógio da janela de venda do teste seguinte abre a janela
  // modal da senha e espera por ela para sempre.
  e.Limpos.push_back({"a sessão perdida", SessaoPerdida, [] { DefinirSessaoPerdida(false); }});
}

const bool kAcrescentados = AcrescentarEstados(EstadosDoCaixa);

} // namespace

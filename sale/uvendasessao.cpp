// A janela de venda depois de cada login aceito: o turno decide o que aparece.
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "sale/ucobranca.h"
#include "sale/uvenda.h"
#include "tools/ubuscaindice.h"

void TFormVenda::PrepararTela() {
  Demo = false;
  NomeLoja = SessaoEmpresaNome();
  NomeOperador = SessaoVendedor();
  if (AbrirCozinhaSeFuncao())
    return;
  if (CarregarTurno()) {
    // O caixa é o do turno aberto: o número em que ele foi aberto.
    DefinirNumeroCaixa(Turno.caixa);
    CarregarConfigMaquininha();
    Abertura.Visivel = false;
    FecharSeTurnoDeOutroDia();
  } else {
    MostrarAbertura();
  }
  // A balança: protocolo e formato das configurações; o leitor só com ela ligada.
  const TConfig cfg = Config();
  DefinirProtocoloBalanca(cfg.Protocolo);
  DefinirFormatoBalanca(cfg.Formato);
  if (cfg.BalancaAtiva)
    IniciarBalanca(cfg.Porta, cfg.Baud);
  Pausa.Carregar(SessaoVendedorId());
  VendasNaFila = ContarPendentes(60);
  IniciarEnviador();
  PrepararBusca();
  if (!Abertura.Visivel)
    AbrirSalaoSeModo();
  Invalidar();
}

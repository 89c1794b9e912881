// O programa do caixa: o bloco principal da partida.
#include "app/uaplicacao.h"
#include "app/udemojanelas.h"
#include "app/utestes.h"
#include "core/auth/ucelular.h"
#include "core/auth/ulogo.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uatualiza.h"
#include "core/udesenho.h"
#include "core/uganchos.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/uclientes.h"
#include "data/uenviador.h"
#include "data/usincronia.h"
#include "devices/ubalanca.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "restaurant/usalao.h"
#include "sale/ucobranca.h"
#include "sale/usuporte.h"

#include <clocale>
#include <cstdio>

namespace {

// A última defesa: o que escapa do laço vai para o registro e para "erro.txt", e o programa termina normalmente.
void GravarErroFinal(const std::string &classe, const std::string &mensagem) {
  try {
    RegistrarEvento("CAIU: " + classe + ": " + mensagem, true);
  } catch (...) {
  }
  auto p = plat::DecodeDateTime(plat::Now());
  char data[32];
  std::snprintf(data, sizeof data, "%02d/%02d/%04d %02d:%02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min, p.seg);
  plat::WriteFileAtomic(PastaDoExecutavel() + "erro.txt", std::string(data) + "  " + classe + ": " + mensagem + "\n");
}

} // namespace

int main(int argc, char **argv) {
  // Textos em UTF-8; números de máquina sempre com ponto, seja qual for a região do sistema.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  DefinirFioPrincipal();
  RelogioServidor = AgoraServidor; // a época de Natal segue a data do servidor
  AplicarGanchosTeste();
  DefinirProcuraBalancaAntiga(HerdarBalancaAntiga);
  LigarSuporte();
  EscolherFontes();

  TAplicacao aplicacao;
  const TChaves chaves = LerChaves(std::vector<std::string>(argv + 1, argv + argc));
  if (chaves.Acao == TAcaoPartida::DemoSenha || chaves.Acao == TAcaoPartida::DemoSuporte)
    return ExecutarDemoJanela(chaves.Acao);
  if (chaves.Acao != TAcaoPartida::Nenhuma) {
    return ExecutarAutoTeste(chaves);
  }
  Demo = chaves.Demo;
  DemoCarga = chaves.DemoCarga;
  DemoLogin = chaves.DemoLogin;
  DemoAbertura = chaves.DemoAbertura;

  std::string erro;
  if (!plat::app::Initialize(erro)) {
    std::fprintf(stderr, "%s\n", erro.c_str());
    return 1;
  }
  if (!PrepararPastaDados(erro)) {
    std::fprintf(stderr, "%s\n", erro.c_str());
    plat::app::ShowErrorBox("Tarvio", erro);
    plat::app::Shutdown();
    return 1;
  }

  const bool comGuarda = !Demo && !DemoCarga;
  if (comGuarda) {
    EsperarCopiaAnterior(); // a cópia iniciada por uma troca só tenta a trava depois que a anterior acabou
    if (!GarantirInstanciaUnica() || AplicarAtualizacaoNaPartida(VersaoCaixa)) {
      plat::app::Shutdown();
      return 0;
    }
    plat::app::SetExceptionHandler([&aplicacao](const std::exception &e) { aplicacao.TratarExcecao(e); });
    AbrirSessao(VersaoCaixa);
    AtivaClearType();
  }

  try {
    aplicacao.CriarFormLogin();
    if (Demo) {
      TFormVenda *v = aplicacao.CriarFormVenda();
      v->CarregarExemplo(DemoAbertura);
      v->Janela.Show();
    } else {
      aplicacao.FormLogin->Janela.Show();
    }
    aplicacao.ArmarVigiaJanela();
    plat::app::Run();
    PararVigia();
    PararEnviador();      // a passada em curso termina; o que faltar fica na fila para a próxima vez
    PararCobrancas();     // uma cobrança ainda aberta na maquininha é cancelada antes de o fio acabar
    PararFiosCatalogo();  // a rodada não busca outra página; um preço em envio e o cache ao fundo terminam
    PararLiberacao(3000); // o pedido ao celular em curso é fechado; um aviso preso na rede não segura a saída
    PararFioClientes();   // o mesmo com a rodada dos clientes
    PararFioSalao();      // a carga em curso termina; o salão não tem nada a gravar
    PararFioLogo();       // um download do logo em curso é abortado
    if (comGuarda)
      FecharSessao();
  } catch (const std::exception &e) {
    GravarErroFinal(NomeClasse(e), e.what());
  } catch (...) {
    GravarErroFinal("Exception", "exceção desconhecida");
  }
  EncerrarBalanca(); // a porta fica livre para a próxima cópia (e um diagnóstico em curso é cortado)
  EncerrarSuporte();
  PararConferidor(); // um download em curso é abortado
  aplicacao.FormVenda.reset();
  aplicacao.FormLogin.reset();
  plat::ReleaseSingleInstance();
  plat::app::Shutdown();
  return 0;
}

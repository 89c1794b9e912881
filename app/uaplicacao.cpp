#include "app/uaplicacao.h"

#include "core/auth/uoperadoras.h"
#include "core/uatualiza.h"
#include "core/umodosuporte.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/usincronia.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/system.h"
#include "platform/text.h"
#include "sale/ucobranca.h"
#include "sale/urelogio.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <thread>
#include <typeinfo>

namespace {
constexpr unsigned kOciosoMs = 20000;    // a rodada da sincronia com o login esperando
constexpr unsigned kPassoOciosoMs = 250; // os passos da entrega e da cópia do cache, enquanto houver

struct TChave {
  const char *texto;
  TAcaoPartida acao;
  bool comArgumento;
};

// Primeiro parâmetro que casa com alguma chave da passagem, testando as chaves na ordem da tabela.
bool Passagem(const std::vector<std::string> &p, std::initializer_list<TChave> chaves, TChaves &r) {
  for (size_t i = 0; i < p.size(); ++i) {
    const std::string m = plat::AsciiLower(p[i]);
    for (const TChave &c : chaves) {
      if (m != c.texto)
        continue;
      r.Acao = c.acao;
      if (c.comArgumento)
        r.Argumento = i + 1 < p.size() ? p[i + 1] : std::string();
      return true;
    }
  }
  return false;
}
} // namespace

TChaves LerChaves(const std::vector<std::string> &p) {
  DefinirLinhaComando(p); // a janela de venda procura as suas chaves na linha inteira
  TChaves r;
  using A = TAcaoPartida;
  if (Passagem(p, {{"--teste-ipv6", A::TesteIpv6, false}}, r) ||
      Passagem(p, {{"--teste-balanca", A::TesteBalanca, true}}, r) ||
      Passagem(p,
               {{"--teste-anydesk", A::TesteAnydesk, false},
                {"--demo-senha", A::DemoSenha, false},
                {"--demo-suporte", A::DemoSuporte, false}},
               r) ||
      Passagem(p,
               {{"--previa-papel", A::PreviaPapel, false},
                {"--teste-pbkdf2", A::TestePbkdf2, false},
                {"--teste-qr", A::TesteQr, true},
                {"--teste-sessao", A::TesteSessao, false}},
               r))
    return r;
  for (const std::string &s : p) {
    const std::string m = plat::AsciiLower(s);
    if (m == "--demo")
      r.Demo = true;
    else if (m == "--demo-carga")
      r.DemoCarga = true;
    else if (m == "--demo-login")
      r.DemoLogin = true;
    else if (m == "--demo-abertura")
      r.Demo = r.DemoAbertura = true;
  }
  return r;
}

namespace {
TAplicacao *aplicacaoAtual = nullptr;
}

bool GarantirInstanciaUnica() {
  for (int tentativa = 0; tentativa < 20; ++tentativa) {
    if (plat::AcquireSingleInstance("TarvioNativoUnicaInstancia", PastaDados(), [] {
          if (aplicacaoAtual)
            aplicacaoAtual->TrazerJanelaTarvio();
        }))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  TrazerOutraInstancia();
  return false;
}

void TrazerOutraInstancia() {
  plat::AskRunningInstanceToRaise("TarvioNativoUnicaInstancia", PastaDados());
}

void AtivaClearType() {
  // A suavização de fontes é do ambiente gráfico (fontconfig); o Cairo já desenha suavizado.
  AjustaEfeitosVisuais();
}

void AjustaEfeitosVisuais() {
  // Não há "VisualFXSetting" fora do Windows: nada a ajustar.
}

void GarantirBotaoTarefas(plat::Form *) {
  // As janelas do SDL já são janelas de aplicação com botão na barra de tarefas; não há estilo a corrigir.
}

void TrazerParaFrente(plat::Form *form) {
  if (form)
    form->BringToFront();
}

std::string EstadoJanela(const std::string &nome, const plat::Form *form) {
  if (!form)
    return nome + ": nil";
  auto b = [](bool v) { return v ? std::string("True") : std::string("False"); };
  return nome + ": visivel=" + b(form->Visible()) + " iconic=" + b(form->Minimized()) +
         " wnd=" + b(form->Visible() && !form->Minimized()) + " pos=" + std::to_string(form->Left()) + "," +
         std::to_string(form->Top()) + " tam=" + std::to_string(form->Width()) + "x" + std::to_string(form->Height()) +
         " tela=" + std::to_string(plat::app::ScreenWidth()) + "x" + std::to_string(plat::app::ScreenHeight()) +
         " ws=" + std::to_string(form->Minimized() ? 1 : 0);
}

void TAplicacao::TratarExcecao(const std::exception &e) {
  const std::string texto = NomeClasse(e) + ": " + e.what();
  try {
    RegistrarEvento("ERRO " + texto + " [tela em: " + AtividadeAtual() + "]", true);
  } catch (...) {
  }
  plat::app::ShowErrorBox("Tarvio", e.what());
}

void TAplicacao::CriarFormLogin() {
  FormLogin = std::make_unique<TFormLogin>();
  FormLogin->AoEntrar = [this] { AoEntrar(); };
  FormLogin->AoCarregarLoja = CarregarConfigMaquininha;
  FormLogin->Janela.OnClose = [] { plat::app::Terminate(); };
  if (DemoCarga)
    FormLogin->DemoCarga();
  else if (!Demo && !DemoLogin && FormLogin->RestaurarLembrado())
    FormLogin->ArmarLoginAutomatico();
}

TFormVenda *TAplicacao::CriarFormVenda() {
  // A janela de venda escondida no logout só é solta quando a próxima já existe.
  vendaAnterior_ = std::move(FormVenda);
  FormVenda = std::make_unique<TFormVenda>();
  vendaAnterior_.reset(); // timers e eventos da anterior morrem com ela
  FormVenda->AoSair = [this] { AoSair(); };
  FormVenda->Janela.OnClose = [] { plat::app::Terminate(); };
  return FormVenda.get();
}

void TAplicacao::AoEntrar() {
  aplicacaoAtual = this;
  if (Ocioso)
    Ocioso->SetEnabled(false);
  if (PassoOcioso)
    PassoOcioso->SetEnabled(false);
  TFormVenda *v = CriarFormVenda();
  v->PrepararTela();
  IniciarConferidor(VersaoCaixa);
  FormLogin->Janela.Hide();
  GarantirBotaoTarefas(&v->Janela);
  v->Janela.Show();
  GarantirBotaoTarefas(&v->Janela);
  TrazerParaFrente(&v->Janela);
  ArmarVigiaJanela();
}

void TAplicacao::AoSair() {
  // Quem saiu não é lembrado: sem isso a próxima partida entraria sozinha como ela, sem senha.
  if (!LembrarOperadoraFixa(false))
    RegistrarEvento("Não consegui esquecer a operadora no logout (operadoras.json): a próxima partida ainda entra "
                    "sozinha com ela.",
                    true);
  SairLojaSuporte();
  DescartarSincronia(); // o que a rodada trouxe antes do logout não vale para o próximo login
  if (FormVenda) {
    FormVenda->PararTimers();
    FormVenda->Janela.Hide();
  }
  DesarmarVigia(); // sem a janela de venda ninguém bate: sem isso o vigia acusaria trava falsa
  FormLogin->Janela.Show();
  TrazerParaFrente(&FormLogin->Janela);
  ArmarVigiaJanela();
  if (!Ocioso)
    Ocioso = std::make_unique<plat::Timer>(kOciosoMs, [this] { OciosoTimer(); });
  Ocioso->SetEnabled(true);
}

// Só com o login à vista, sem login em curso e sem a janela de venda.
bool TAplicacao::LoginEsperando() const {
  return FormLogin && FormLogin->Janela.Visible() && !FormLogin->Ocupado() &&
         !(FormVenda && FormVenda->Janela.Visible());
}

void TAplicacao::OciosoTimer() {
  if (!LoginEsperando())
    return;
  // O catálogo segue em dia enquanto o login espera: a rodada parte aqui, e os passos levam a entrega dela à lista e
  // ao disco assim que ela chega.
  IniciarSincronia();
  if (!PassoOcioso)
    PassoOcioso = std::make_unique<plat::Timer>(kPassoOciosoMs, [this] { PassoOciosoTimer(); });
  PassoOcioso->SetEnabled(true);
  PublicarRelogio(Catalogo.Count());
}

void TAplicacao::PassoOciosoTimer() {
  if (!LoginEsperando())
    return; // o login em curso lê o catálogo; o ocioso seguinte religa
  const bool mais = PassoCatalogo();
  PublicarRelogio(Catalogo.Count());
  if (!mais)
    PassoOcioso->SetEnabled(false);
}

void TAplicacao::ArmarVigiaJanela() {
  aplicacaoAtual = this;
  DiagJanela("--- vigia armado. startup: flags=0 showWindow=1 (7=aberto minimizado pelo atalho/Windows) | exe=" +
             plat::ExecutablePath() + " | " + plat::SystemVersion());
  Contagem = 0;
  UsuarioMinimizou = false;
  if (!VigiaJanela)
    VigiaJanela = std::make_unique<plat::Timer>(500, [this] { VigiaJanelaTimer(); });
  VigiaJanela->SetEnabled(true);
}

void TAplicacao::VigiaJanelaTimer() {
  ++Contagem;
  if (Contagem > 30) {
    VigiaJanela->SetEnabled(false);
    return;
  }
  plat::Form *login = FormLogin ? &FormLogin->Janela : nullptr;
  plat::Form *venda = FormVenda ? &FormVenda->Janela : nullptr;
  DiagJanela("t" + std::to_string(Contagem) + " " + EstadoJanela("login", login) + " | " +
             EstadoJanela("venda", venda) + " | usuarioMinimizou=" + (UsuarioMinimizou ? "True" : "False"));
  GarantirBotaoTarefas(venda);
  if (UsuarioMinimizou)
    return;
  plat::Form *alvo = venda && venda->Visible() ? venda : login && login->Visible() ? login : nullptr;
  if (!alvo)
    return;
  if (alvo->Minimized()) {
    TrazerParaFrente(alvo);
  } else if (alvo == venda && !TelaPequena() && alvo->Width() < plat::app::ScreenWidth() - 8) {
    alvo->SetBounds(0, 0, plat::app::ScreenWidth(), plat::app::ScreenHeight());
    TrazerParaFrente(alvo);
  }
}

void TAplicacao::TrazerJanelaTarvio() {
  for (plat::Form *f : {FormVenda ? &FormVenda->Janela : nullptr, FormLogin ? &FormLogin->Janela : nullptr}) {
    if (f && f->Visible() && f->Caption() == "Tarvio") {
      TrazerParaFrente(f);
      return;
    }
  }
}

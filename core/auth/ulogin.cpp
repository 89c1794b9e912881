// A janela de login: montagem, teclas e mouse, e as três entradas (com senha, automática e sem internet).
#include "core/auth/ulogin.h"

#include "core/auth/uliberacao.h"
#include "core/auth/ulogo.h"
#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/umodosuporte.h"
#include "core/upaleta.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/uclientes.h"
#include "data/ufiscal.h"
#include "platform/canvas.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <thread>

using nlohmann::json;

namespace {
constexpr const char *kMsgPronto = "Pronto. Digite o login e a senha.";
constexpr const char *kMsgCpfOuSenha = "CPF ou senha incorretos.";
constexpr const char *kMsgAdministrador = "Conta de administrador: este login não é de um vendedor e não pode "
                                          "operar o caixa. Entre com o login da operadora.";

// "1.250": inteiro com ponto de milhar.
std::string Milhar(int n) {
  std::string s = std::to_string(n < 0 ? -int64_t(n) : int64_t(n));
  for (int i = int(s.size()) - 3; i > 0; i -= 3)
    s.insert(size_t(i), ".");
  return n < 0 ? "-" + s : s;
}

// Texto de um membro: string aparada; ausente ou de outro tipo vale vazio.
std::string TextoDe(const json &o, const char *k) {
  if (!o.is_object() || !o.contains(k) || !o[k].is_string())
    return "";
  return Aparar(o[k].get<std::string>());
}

// Um id pode vir como texto ou número.
std::string IdDe(const json &o, const char *k) {
  if (!o.is_object() || !o.contains(k))
    return "";
  const json &v = o[k];
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number_integer())
    return std::to_string(v.get<int64_t>());
  return "";
}

bool Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
          std::string &resposta, int &status) {
  std::string erro;
  return ChamarRest(metodo, caminho, corpo, "", tempoMs, resposta, status, erro);
}

std::string Corpo(const nlohmann::ordered_json &j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

enum TLojas { LojaAchada = 0, LojaNenhuma = 1, LojaSemResposta = 2 };

// As lojas do usuário; a linha da loja preferida quando vier, senão a primeira.
TLojas ListarLojas(bool &suporte, const std::string &preferida = "") {
  suporte = false;
  std::string resp;
  int status = 0;
  if (!Rest("GET",
            TCaminho::Tabela("usuarios_empresa")
                .Select("papel,empresa_id,suporte,empresas(nome,nome_fantasia,logo,cpf_cnpj,contato,email_contato,"
                        "logradouro,numero,bairro,cidade,uf)")
                .Eq("user_id", SessaoUsuarioId())
                .Texto(),
            "", 30000, resp, status))
    return LojaSemResposta;
  const json j = json::parse(resp, nullptr, false);
  if (status != 200 || !j.is_array() || j.empty())
    return LojaNenhuma;
  const json *linha = &j[0];
  for (const json &l : j)
    if (!preferida.empty() && IdDe(l, "empresa_id") == preferida) {
      linha = &l;
      break;
    }
  const json &r = *linha;
  if (r.is_object() && r.contains("suporte") && r["suporte"].is_boolean())
    suporte = r["suporte"].get<bool>();
  const json emp = r.is_object() && r.contains("empresas") ? r["empresas"] : json();
  std::string logo;
  AlterarSessao([&](TSessao &s) {
    s.Papel = TextoDe(r, "papel");
    s.EmpresaId = IdDe(r, "empresa_id");
    if (!emp.is_object()) {
      s.EmpresaNome.clear();
      return;
    }
    // O nome vai como veio, sem aparar.
    auto cru = [&](const char *k) { return emp.contains(k) && emp[k].is_string() ? emp[k].get<std::string>() : ""; };
    s.EmpresaNome = !cru("nome_fantasia").empty() ? cru("nome_fantasia") : cru("nome");
    s.EmpCnpj = TextoDe(emp, "cpf_cnpj");
    s.EmpTelefone = TextoDe(emp, "contato");
    s.EmpEmail = TextoDe(emp, "email_contato");
    std::string end = TextoDe(emp, "logradouro");
    const std::string numero = TextoDe(emp, "numero"), bairro = TextoDe(emp, "bairro"), cidade = TextoDe(emp, "cidade"),
                      uf = TextoDe(emp, "uf");
    if (!end.empty() && !numero.empty())
      end += ", " + numero;
    if (!bairro.empty())
      end += (end.empty() ? "" : " - ") + bairro;
    if (!cidade.empty()) {
      end += (end.empty() ? "" : " - ") + cidade;
      if (!uf.empty())
        end += "/" + uf;
    }
    s.EmpEndereco = end;
    logo = emp.contains("logo") && emp["logo"].is_string() ? emp["logo"].get<std::string>() : "";
  });
  if (emp.is_object())
    BaixarLogo(logo);
  return LojaAchada;
}
} // namespace

// ---- montagem, teclas e mouse ----

TFormLogin::TFormLogin() : TimerAnimacao(140, nullptr), TimerAutomatico(400, nullptr) {
  Janela.SetCaption("Tarvio");
  Janela.SetBackColor(kAzul);
  Janela.SetBounds(0, 0, plat::app::ScreenWidth(), plat::app::ScreenHeight());
  Esperar = [this](int ms) { EsperarReal(ms); };
  TimerAnimacao.OnTimer = [this] { AnimacaoTick(); };
  TimerAutomatico.OnTimer = [this] { EntrarComContaDoComputador(); };
  CampoLogin.Dica = "CPF ou nome@empresa.com.br";
  CampoSenha.Dica = "Senha";
  CampoSenha.Mascarado = true;
  CampoLogin.MaxCaracteres = CampoSenha.MaxCaracteres = 256;
  BotaoEntrar.Legenda = "Entrar";
  medidor_ = TCanvas::Offscreen(4, 4);
  Focar(0);
  CarregarLogo();
  Mensagens = {kMsgPronto};
  Janela.OnPaint = [this](TCanvas &c) { Paint(c); };
  Janela.OnKeyDown = [this](int &vk, plat::ShiftState s) { KeyDown(vk, s); };
  Janela.OnKeyPress = [this](const std::string &ch) { KeyPress(ch); };
  Janela.OnMouseDown = [this](plat::MouseButton b, int x, int y, plat::ShiftState s) { MouseDown(b, x, y, s); };
  Janela.OnMouseMove = [this](int x, int y) { MouseMove(x, y); };
  Layout();
}

TFormLogin::~TFormLogin() {
  TimerAnimacao.SetEnabled(false);
  TimerAutomatico.SetEnabled(false);
}

void TFormLogin::Focar(int campo) {
  Foco = campo;
  CampoLogin.Focado = campo == 0;
  CampoSenha.Focado = campo == 1;
  Janela.Invalidate();
}

void TFormLogin::Repintar() {
  Janela.Invalidate();
  plat::app::ProcessMessages();
}

void TFormLogin::PedirFim() {
  // Com uma entrada em curso, só pede: a sequência termina entre uma etapa e outra, sem cortar chamada nem gravação.
  if (Entrando) {
    FimPedido = true;
    return;
  }
  plat::app::Terminate();
}

bool TFormLogin::Interrompido() {
  return FimPedido || plat::app::Terminated();
}

void TFormLogin::KeyDown(int &vk, plat::ShiftState s) {
  SinalDeVida("tecla " + std::to_string(vk));
  if (vk == plat::VK_ESCAPE) {
    vk = 0;
    PedirFim();
    return;
  }
  if (EntradaAutomatica) {
    vk = 0;
    return;
  }
  if (vk == plat::VK_RETURN) {
    vk = 0;
    if (Entrando)
      return;
    if (Foco == 0 && CampoSenha.Texto().empty()) {
      Focar(1);
      return;
    }
    EntrarComSenha();
    return;
  }
  if (vk == plat::VK_TAB || ((vk == plat::VK_DOWN || vk == plat::VK_UP) && !s.shift)) {
    // Seta para cima vai ao login; Tab e seta para baixo alternam. A tecla é lida antes de ser consumida.
    const int campo = vk == plat::VK_UP ? 0 : Foco == 0 ? 1 : 0;
    vk = 0;
    Focar(campo);
    return;
  }
  if (Entrando)
    return;
  TCampoTexto &campo = Foco == 0 ? CampoLogin : CampoSenha;
  if (campo.KeyDown(vk, s)) {
    vk = 0;
    Janela.Invalidate();
  }
}

void TFormLogin::KeyPress(const std::string &ch) {
  if (Entrando || EntradaAutomatica)
    return;
  TCampoTexto &campo = Foco == 0 ? CampoLogin : CampoSenha;
  if (campo.KeyPress(ch))
    Janela.Invalidate();
}

void TFormLogin::MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState s) {
  if (b != plat::MouseButton::Left)
    return;
  const TGeometriaLogin g = GeometriaLogin(Janela.Width(), Janela.Height(), EntradaAutomatica);
  auto dentro = [&](const TRect &r) { return Dentro(r, x, y); };
  if (dentro(g.Fechar)) {
    PedirFim();
    return;
  }
  if (dentro(g.Minimizar)) {
    UsuarioMinimizou = true;
    Janela.Minimize();
    return;
  }
  if (!g.CartaoVisivel || Etapa >= 0)
    return;
  if (dentro(g.Olho)) {
    SenhaVisivel = !SenhaVisivel;
    CampoSenha.Mascarado = !SenhaVisivel;
    Focar(1);
  } else if (dentro(g.CampoLogin)) {
    Focar(0);
    CampoLogin.MouseDown(*medidor_, g.EditLogin, x, s.shift);
  } else if (dentro(g.CampoSenha)) {
    Focar(1);
    CampoSenha.MouseDown(*medidor_, g.EditSenha, x, s.shift);
  } else if (dentro(g.Entrar) && !Entrando) {
    EntrarComSenha();
  }
}

void TFormLogin::MouseMove(int x, int y) {
  const TGeometriaLogin g = GeometriaLogin(Janela.Width(), Janela.Height(), EntradaAutomatica);
  auto dentro = [&](const TRect &r) { return Dentro(r, x, y); };
  const bool f = dentro(g.Fechar), m = dentro(g.Minimizar), e = g.CartaoVisivel && dentro(g.Entrar);
  if (f != SobFechar || m != SobMinimizar || e != BotaoEntrar.Sob) {
    SobFechar = f;
    SobMinimizar = m;
    BotaoEntrar.Sob = e;
    Janela.Invalidate();
  }
  Janela.SetCursor(e || dentro(g.Olho) ? plat::Cursor::Hand : plat::Cursor::Arrow);
}

// ---- estado mostrado ----

std::string TFormLogin::TextoStatus() const {
  std::string t;
  for (const std::string &l : Mensagens)
    t += (t.empty() ? "" : "\n") + l;
  return Aparar(t);
}

void TFormLogin::LimparMensagens() {
  Mensagens.clear();
  Janela.Invalidate();
}

void TFormLogin::MostrarMensagem(const std::string &texto) {
  Mensagens.push_back(texto);
  while (Mensagens.size() > size_t(MaxLinhasStatus))
    Mensagens.erase(Mensagens.begin());
  RegistrarEvento("login: " + texto);
  Repintar();
}

void TFormLogin::MostrarEtapa(int etapa, const std::string &texto) {
  if (etapa != Etapa)
    ContadorEtapa = Contador;
  Etapa = etapa;
  if (etapa >= 0 && etapa <= 4)
    TextosEtapa[size_t(etapa)] = texto;
  // A animação só roda com a tela de carga à vista.
  TimerAnimacao.SetEnabled(etapa >= 0);
  Repintar();
}

void TFormLogin::AnimacaoTick() {
  ++Contador;
  if (Etapa >= 0)
    Janela.Invalidate();
}

void TFormLogin::MarcarEntrando(bool ligado) {
  Entrando = ligado;
  BotaoEntrar.Ocupado = ligado;
  BotaoEntrar.Legenda = ligado ? "Entrando…" : "Entrar";
  if (!ligado)
    FimPedido = FimPedido && !plat::app::Terminated();
  Repintar();
}

void TFormLogin::EsperarReal(int ms) {
  const uint64_t fim = plat::GetTickCount64() + uint64_t(ms);
  while (plat::GetTickCount64() < fim && !plat::app::Terminated()) {
    plat::app::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TFormLogin::DemoCarga() {
  TextosEtapa[1] = "1.250 produtos";
  MostrarEtapa(2, "");
}

bool TFormLogin::RestaurarLembrado() {
  return RestaurarLembrada();
}

// ---- entrada com senha ----

void TFormLogin::EntrarComSenha() {
  if (Entrando)
    return;
  MarcarEntrando(true);
  LimparMensagens();
  aceito_ = false;
  EntrarComSenhaPassos();
  // Suporte que entrou numa loja e não chegou ao caixa: a loja é solta no backend.
  if (!aceito_ && ModoSuporte())
    SairLojaSuporte();
  MostrarEtapa(-1, "");
  CampoSenha.Limpar();
  MarcarEntrando(false);
  if (FimPedido)
    plat::app::Terminate();
}

bool TFormLogin::EntrarComSenhaPassos() {
  const std::string login = Aparar(CampoLogin.Texto());
  const std::string senha = CampoSenha.Texto();
  if (login.empty() || senha.empty()) {
    MostrarMensagem("Digite o login e a senha.");
    return false;
  }
  std::string email = login;
  AlterarSessao([](TSessao &s) { s.Token.clear(); });
  std::string resp;
  int status = 0;
  if (login.find('@') == std::string::npos) {
    const std::string digitos = SoDigitos(login);
    if (digitos.size() < 11) {
      MostrarMensagem(kMsgCpfOuSenha);
      return false;
    }
    if (!Rest("POST", TCaminho::Rpc("email_por_cpf").Texto(), Corpo({{"p_digitos", digitos}}), 8000, resp, status)) {
      EntrarSemInternet(login);
      return false;
    }
    const json j = json::parse(resp, nullptr, false);
    if (status != 200 || !j.is_string() || Aparar(j.get<std::string>()).empty()) {
      MostrarMensagem(kMsgCpfOuSenha);
      return false;
    }
    email = j.get<std::string>();
  }
  if (Interrompido())
    return false;
  if (!Rest("POST", TCaminho::Auth("token").Param("grant_type", "password").Texto(),
            Corpo({{"email", email}, {"password", senha}}), 8000, resp, status)) {
    EntrarSemInternet(login);
    return false;
  }
  if (status != 200) {
    MostrarMensagem("CPF/e-mail ou senha incorretos.");
    return false;
  }
  const json tok = json::parse(resp, nullptr, false);
  const std::string acesso = TextoDe(tok, "access_token");
  const std::string usuario = tok.is_object() && tok.contains("user") ? IdDe(tok["user"], "id") : "";
  if (acesso.empty() || usuario.empty()) {
    MostrarMensagem("Resposta inesperada do servidor.");
    return false;
  }
  AlterarSessao([&](TSessao &s) {
    s.Token = acesso;
    if (tok.contains("refresh_token") && tok["refresh_token"].is_string())
      s.Refresh = tok["refresh_token"].get<std::string>();
    s.UsuarioId = usuario;
    s.Email = email;
  });
  // Tokens novos: a recusa de antes era dos tokens velhos; sem isso a venda pediria a senha de novo na primeira
  // folga, logo depois de a operadora digitá-la.
  DefinirSessaoPerdida(false);
  if (Interrompido())
    return false;

  DefinirModoSuporte(false);
  bool suporte = false;
  const TLojas lojas = ListarLojas(suporte);
  if (lojas == LojaSemResposta) {
    EntrarSemInternet(login);
    return false;
  }
  if (lojas == LojaNenhuma || suporte) {
    bool agente = false;
    std::string erro;
    if (!SouAgente(agente, erro)) {
      MostrarMensagem("Sem conexão com o servidor.");
      return false;
    }
    if (!agente) {
      MostrarMensagem("Este login não está ligado a nenhuma loja.");
      return false;
    }
    std::string escolhida;
    TTelaSuporte tela;
    tela.Mostrar = [this](const std::string &m) { MostrarMensagem(m); };
    tela.Ocupado = [this](bool ocupado) { MarcarEntrando(ocupado); };
    tela.Dona = &Janela;
    if (!EntrarComoSuporte(tela, escolhida))
      return false;
    // Entrou no servidor: daqui em diante uma entrada que não termina solta a loja.
    DefinirModoSuporte(true);
    if (ListarLojas(suporte, escolhida) != LojaAchada) {
      MostrarMensagem("Não consegui entrar nesta loja. Tente de novo.");
      return false;
    }
  }
  if (Interrompido())
    return false;

  // Vendedor: sem registro de vendedor, é conta de administrador.
  const std::string usuarioId = SessaoUsuarioId();
  AlterarSessao([&](TSessao &s) {
    s.Vendedor = email.substr(0, email.find('@'));
    s.VendedorId.clear();
    s.Nascimento.clear();
  });
  TCaminho caminho = TCaminho::Tabela("vendedores").Select("id,nome,data_nascimento").Eq("user_id", usuarioId);
  if (ModoSuporte())
    caminho.Eq("empresa_id", SessaoEmpresaId()).Eq("ativo", "true");
  if (Rest("GET", caminho.Texto(), "", 30000, resp, status) && status == 200) {
    const json v = json::parse(resp, nullptr, false);
    if (v.is_array() && !v.empty()) {
      const json &l = v[0];
      AlterarSessao([&](TSessao &s) {
        s.VendedorId = IdDe(l, "id");
        if (l.is_object() && l.contains("data_nascimento") && l["data_nascimento"].is_string())
          s.Nascimento = l["data_nascimento"].get<std::string>();
        if (!TextoDe(l, "nome").empty())
          s.Vendedor = TextoDe(l, "nome");
      });
    }
    if (SessaoVendedorId().empty()) {
      MostrarMensagem(kMsgAdministrador);
      return false;
    }
  }
  if (Interrompido())
    return false;

  // As permissões começam das deste login guardadas aqui (mesma loja), nunca das do login anterior.
  DefinirPermissoes(PermissoesGuardadas(login, SessaoEmpresaId()));
  LerFlagsEmpresa();
  if (Interrompido() || !CarregarProdutos(false) || Interrompido())
    return false;
  CarregarClientesEtapa();
  if (Interrompido())
    return false;
  BaixarLiberacoes();
  if (Interrompido())
    return false;
  // O suporte não deixa rastro de operadora na loja: nem acesso sem internet, nem operadora lembrada (a próxima
  // partida entraria sozinha como ele), nem a loja deste caixa trocada pela que ele visitou.
  DefinirSuporteLembrado(false);
  if (!ModoSuporte()) {
    EnviarMeuAcesso(senha);
    LembrarOperadora(login, senha);
  }
  DefinirAoRenovarSessao([] { GuardarRefresh(); });
  if (!ModoSuporte())
    GravarLojaDoCaixa(SessaoEmpresaId(), SessaoEmpresaNome());
  if (Interrompido())
    return false;
  Concluir();
  return aceito_;
}

bool TFormLogin::CarregarProdutos(bool automatico) {
  MostrarEtapa(1, TextosEtapa[1]);
  const bool temCache = CarregarCatalogo() && Catalogo.Count() > 0;
  bool gravar = temCache && !CursorCatalogo().empty();
  if (!gravar) {
    DefinirProgressoCatalogo([this](int n) {
      TextosEtapa[1] = Milhar(n) + " produtos";
      Repintar();
    });
    int quantidade = 0;
    std::string erro;
    const bool ok = BaixarCatalogo(quantidade, erro);
    DefinirProgressoCatalogo(nullptr);
    if (ok) {
      gravar = true;
    } else if (!temCache) {
      if (automatico) {
        MostrarEtapa(-1, "");
        MostrarMensagem("Não consegui baixar os produtos. Entre com a senha.");
      } else {
        MostrarMensagem(erro.empty() ? "Não consegui baixar os produtos." : erro);
      }
      return false;
    } else if (!automatico) {
      MostrarMensagem("Sem conexão: usando os produtos guardados neste PC (" + Milhar(Catalogo.Count()) + ").");
    }
  }
  if (gravar)
    SalvarCatalogo();
  TextosEtapa[1] = Milhar(Catalogo.Count()) + " produtos";
  Repintar();
  return true;
}

void TFormLogin::CarregarClientesEtapa() {
  MostrarEtapa(2, TextosEtapa[2]);
  if (!CarregarClientes() || QuantidadeClientes() == 0) {
    int quantidade = 0;
    std::string erro;
    if (BaixarClientes(quantidade, erro))
      SalvarClientes();
    else
      CarregarClientes();
    if (quantidade > 0)
      TextosEtapa[2] = Milhar(quantidade) + " clientes";
  }
  Repintar();
}

void TFormLogin::BaixarLiberacoes() {
  MostrarEtapa(3, TextosEtapa[3]);
  BaixarLiberacao();
  BaixarEquipeOffline();
  AtualizarFiscalPronto();
  if (AoCarregarLoja)
    AoCarregarLoja();
}

void TFormLogin::Concluir() {
  MostrarEtapa(4, "Tudo pronto");
  if (Esperar)
    Esperar(350);
  if (Interrompido())
    return;
  aceito_ = true;
  if (AoEntrar)
    AoEntrar();
}

// ---- entrada sem internet ----

void TFormLogin::EntrarSemInternet(const std::string &login) {
  bool conhecido = false;
  if (ConferirLoginOffline(login, CampoSenha.Texto(), conhecido)) {
    if (!CarregarCatalogo()) {
      MostrarMensagem("Sem internet e este computador não tem os produtos guardados.");
      return;
    }
    CarregarClientes();
    MostrarMensagem("Sem internet: entrando com os dados guardados neste computador.");
    DefinirAoRenovarSessao([] { GuardarRefresh(); });
    aceito_ = true;
    if (AoEntrar)
      AoEntrar();
    return;
  }
  MostrarMensagem(conhecido ? kMsgCpfOuSenha
                            : "Sem conexão com o servidor. Entre uma vez com a internet neste computador para "
                              "poder entrar sem ela.");
}

// ---- entrada automática ----

void TFormLogin::AgendarEntradaAutomatica() {
  EntradaAutomatica = true;
  Layout();
  TimerAutomatico.SetEnabled(true);
}

void TFormLogin::EntrarComContaDoComputador() {
  TimerAutomatico.SetEnabled(false);
  if (Entrando)
    return;
  MarcarEntrando(true);
  LimparMensagens();
  aceito_ = false;
  DefinirEsperaPrincipal({6000, [] { plat::app::ProcessMessages(); }});
  EntrarAutomaticoPassos();
  DefinirEsperaPrincipal({});
  MostrarEtapa(-1, "");
  MarcarEntrando(false);
  EntradaAutomatica = false;
  Layout();
  if (!aceito_)
    Focar(1);
  if (FimPedido)
    plat::app::Terminate();
}

bool TFormLogin::EntrarAutomaticoPassos() {
  MostrarMensagem("Entrando com a conta deste computador (" + SessaoVendedor() + ")…");
  MostrarEtapa(0, "");
  DefinirAoRenovarSessao([] { GuardarRefresh(); });
  if (RenovarSessao()) {
    if (Interrompido())
      return false;
    if (SessaoVendedorId().empty()) {
      std::string resp;
      int status = 0;
      TCaminho caminho = TCaminho::Tabela("vendedores").Select("id,nome").Eq("user_id", SessaoUsuarioId());
      if (ModoSuporte())
        caminho.Eq("empresa_id", SessaoEmpresaId()).Eq("ativo", "true");
      if (Rest("GET", caminho.Texto(), "", 30000, resp, status) && status == 200) {
        const json v = json::parse(resp, nullptr, false);
        if (v.is_array() && !v.empty()) {
          const std::string id = IdDe(v[0], "id");
          AlterarSessao([&](TSessao &s) { s.VendedorId = id; });
        }
        if (SessaoVendedorId().empty()) {
          MostrarEtapa(-1, "");
          MostrarMensagem(kMsgAdministrador);
          return false;
        }
      }
    }
    LerFlagsEmpresa();
    AtualizarLogo();
    if (Interrompido() || !CarregarProdutos(true) || Interrompido())
      return false;
    CarregarClientesEtapa();
    if (Interrompido())
      return false;
    BaixarLiberacoes();
  } else {
    if (!CarregarCatalogo()) {
      MostrarMensagem("Sem internet e sem produtos guardados. Entre com a senha.");
      return false;
    }
    CarregarClientes();
    if (AoCarregarLoja)
      AoCarregarLoja();
    MostrarMensagem("Sem internet: usando os dados guardados neste computador.");
  }
  if (Interrompido())
    return false;
  Concluir();
  return aceito_;
}

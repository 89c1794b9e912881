/*
 * Shows a modal prompt that renews a rejected session without leaving the sale screen, and checks
 * that a token reply belongs to the same account. PedirSenhaNova builds a TFormSenha, runs it
 * modally until Fechada is set, and returns Renovada. Painting and mouse hit-tests both call
 * GeometriaSenha, so drawn rectangles and clickable ones always agree. EntrarDeNovo posts the
 * typed password, validates the reply with TokenDaMesmaConta, and only then swaps the session
 * tokens, clears the lost-session flag and stores the operator locally.
 */
#include "core/auth/usenhanova.h"

#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "platform/app.h"

#include <nlohmann/json.hpp>

namespace {
// Every rectangle in GeometriaSenha derives from kLargura; for example, the field spans x 40 to
// 420 in the 460-wide window.
constexpr int kLargura = 460, kAltura = 400, kRaio = 36;
constexpr TCor kCinzaTitulo = 0x333333, kVermelho = 0xE7000B, kAzulClaro = 0xA9D6F0, kCinza = 0x808080;

// Returns "" when o is not an object, lacks k, or holds a non-string there, so callers treat empty
// as missing.
std::string Texto(const nlohmann::json &o, const char *k) {
  return o.is_object() && o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : "";
}
} // namespace

TGeometriaSenha GeometriaSenha() {
  TGeometriaSenha g;
  g.Titulo = {30, 34, kLargura - 30, 74};
  g.Texto = {40, 84, kLargura - 40, 196};
  g.Campo = {40, 204, kLargura - 40, 252};
  // The editable area is the field inset 20 px sideways and 4 px vertically, leaving room for the
  // rounded border painted around it.
  g.Edit = {g.Campo.Left + 20, g.Campo.Top + 4, g.Campo.Right - 20, g.Campo.Bottom - 4};
  g.Status = {40, 258, kLargura - 40, 284};
  g.Entrar = {40, 292, kLargura - 40, 342};
  g.AgoraNao = {150, 350, kLargura - 150, 382};
  return g;
}

bool TokenDaMesmaConta(const std::string &resposta, const std::string &usuarioId, const std::string &email,
                       std::string &acesso, std::string &refresh) {
  // The outputs are cleared first, so a rejected reply never leaves tokens from an earlier call in
  // them.
  acesso.clear();
  refresh.clear();
  // Uma resposta cortada não vale pelo que chegou: sem o fim, o refresh pode ter ficado para trás.
  const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return false;
  const std::string a = Texto(j, "access_token");
  if (a.empty())
    return false;
  // A missing "user" becomes a null json, so Texto returns "" and the account check below fails.
  const nlohmann::json u = j.contains("user") ? j["user"] : nlohmann::json();
  if (!usuarioId.empty()) {
    if (Texto(u, "id") != usuarioId)
      return false;
  } else if (email.empty() || Minusculas(Aparar(Texto(u, "email"))) != Minusculas(Aparar(email))) {
    return false;
  }
  acesso = a;
  // An absent refresh_token leaves refresh empty, which EntrarDeNovo treats as keeping the current
  // refresh.
  refresh = Texto(j, "refresh_token");
  return true;
}

TFormSenha::TFormSenha(const std::string &operador)
    : Modal(kLargura, kAltura, kRaio, "Tarvio"), Operador(operador.empty() ? "quem abriu o caixa" : operador) {
  CampoSenha.Mascarado = true;
  CampoSenha.Focado = true;
  CampoSenha.Dica = "Senha";
  CampoSenha.MaxCaracteres = 256;
  // A tiny offscreen canvas, used only so a click can measure text when placing the caret in
  // CampoSenha.
  medidor_ = TCanvas::Offscreen(4, 4);
  plat::Form &j = Modal.Window();
  Modal.OnPaint = [this](TCanvas &c) { Paint(c); };
  j.OnKeyDown = [this](int &vk, plat::ShiftState s) { KeyDown(vk, s); };
  j.OnKeyPress = [this](const std::string &ch) { KeyPress(ch); };
  j.OnMouseDown = [this](plat::MouseButton b, int x, int y, plat::ShiftState s) { MouseDown(b, x, y, s); };
  j.OnMouseMove = [this](int x, int y) { MouseMove(x, y); };
  // Closing the window only sets Fechada; the predicate in Executar then ends the modal loop.
  j.OnClose = [this] { Fechada = true; };
}

std::string TFormSenha::TextoCorpo() const {
  return "O login deste caixa venceu (a senha pode ter sido trocada). Digite a senha de " + Operador +
         " para voltar a enviar as vendas. O caixa continua aberto.";
}

void TFormSenha::Paint(TCanvas &c) {
  const TGeometriaSenha g = GeometriaSenha();
  DefinirFonte(c, 26, TEstiloFonte::Negrito, kCinzaTitulo);
  DesenharTexto(c, g.Titulo, "Entre de novo", TAlinha::Centro, true);
  DefinirFonte(c, 15, TEstiloFonte::Normal, kCinzaTitulo);
  DesenharTextoQuebrado(c, g.Texto, TextoCorpo(), TAlinha::Centro);
  PreencherArredondado(c, g.Campo, 22, kAzulClaro);
  // The border is a light-blue rounded rect with a white one 2 px smaller painted over it.
  PreencherArredondado(c, {g.Campo.Left + 2, g.Campo.Top + 2, g.Campo.Right - 2, g.Campo.Bottom - 2}, 20, 0xFFFFFF);
  CampoSenha.Paint(c, g.Edit);
  if (!Status.empty()) {
    DefinirFonte(c, 14, TEstiloFonte::Negrito, kVermelho);
    DesenharTexto(c, g.Status, Status, TAlinha::Centro, true);
  }
  PreencherArredondado(c, g.Entrar, 24, SobEntrar ? 0x2C94D0 : kAzul);
  DefinirFonte(c, 17, TEstiloFonte::Negrito, 0xFFFFFF);
  DesenharTexto(c, g.Entrar, "Entrar", TAlinha::Centro, true);
  DefinirFonte(c, 15, SobAgoraNao ? TEstiloFonte::Negrito : TEstiloFonte::Normal, kCinza);
  DesenharTexto(c, g.AgoraNao, "Agora não", TAlinha::Centro, true);
}

void TFormSenha::Repintar() {
  Modal.Window().Invalidate();
  // "Entrando…" aparece antes da chamada, que prende o fio da tela.
  if (Modal.Showing())
    Modal.Window().Repaint();
}

void TFormSenha::KeyDown(int &vk, plat::ShiftState s) {
  SinalDeVida("tecla " + std::to_string(vk));
  if (vk == plat::VK_ESCAPE) {
    // Setting vk to 0 marks the key as consumed, so the window does no further handling of it.
    vk = 0;
    Fechada = true;
    return;
  }
  if (vk == plat::VK_RETURN) {
    vk = 0;
    EntrarDeNovo();
    return;
  }
  if (CampoSenha.KeyDown(vk, s)) {
    vk = 0;
    Modal.Window().Invalidate();
  }
}

void TFormSenha::KeyPress(const std::string &ch) {
  if (CampoSenha.KeyPress(ch))
    Modal.Window().Invalidate();
}

void TFormSenha::MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState s) {
  if (b != plat::MouseButton::Left)
    return;
  const TGeometriaSenha g = GeometriaSenha();
  if (Dentro(g.Entrar, x, y))
    EntrarDeNovo();
  else if (Dentro(g.AgoraNao, x, y))
    Fechada = true;
  else if (Dentro(g.Campo, x, y))
    CampoSenha.MouseDown(*medidor_, g.Edit, x, s.shift);
  // Repaints after every left click, even outside all targets, so focus and caret changes show.
  Modal.Window().Invalidate();
}

void TFormSenha::MouseMove(int x, int y) {
  const TGeometriaSenha g = GeometriaSenha();
  const bool e = Dentro(g.Entrar, x, y), a = Dentro(g.AgoraNao, x, y);
  if (e != SobEntrar || a != SobAgoraNao) {
    SobEntrar = e;
    SobAgoraNao = a;
    Modal.Window().Invalidate();
  }
  Modal.Window().SetCursor(e || a ? plat::Cursor::Hand : plat::Cursor::Arrow);
}

bool TFormSenha::EntrarDeNovo() {
  const std::string senha = CampoSenha.Texto();
  // An empty password never reaches the server.
  if (senha.empty()) {
    Status = "Digite a senha.";
    Modal.Window().Invalidate();
    return false;
  }
  // A demonstração responde como uma senha recusada, sem servidor; só Esc ou "Agora não" a fecham.
  if (Demo) {
    RecusarSenha();
    return false;
  }
  Status = "Entrando…";
  Repintar();
  // Read before the call: these decide which account the reply must belong to.
  const std::string usuarioId = SessaoUsuarioId(), email = SessaoEmail();
  // Portador vazio só neste pedido: o token da sessão segue com o enviador, a sincronia e o suporte.
  TChamada c;
  c.Metodo = "POST";
  c.Caminho = TCaminho::Auth("token").Param("grant_type", "password").Texto();
  c.Corpo = nlohmann::ordered_json{{"email", email}, {"password", senha}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  // An explicit empty token replaces the expired session token; for a REST call Requisicao then
  // sends the public key as bearer.
  c.Token = std::string();
  const TResultado r = ChamarGuardando(c);
  // Ok is false only for connection failures or unaccepted statuses; an accepted non-200, such as
  // 400 or 401, is shown as a wrong password.
  if (!r.Ok) {
    Status = "Sem conexão com o servidor. Tente de novo.";
    Modal.Window().Invalidate();
    return false;
  }
  if (r.Status != 200) {
    RecusarSenha();
    return false;
  }
  std::string acesso, refresh;
  // A 200 for another account or without an access token leaves the session untouched.
  if (!TokenDaMesmaConta(r.Resposta, usuarioId, email, acesso, refresh)) {
    Status = "Não deu certo. Tente de novo.";
    Modal.Window().Invalidate();
    return false;
  }
  // Os dois tokens trocam juntos, numa só passada pela trava.
  AlterarSessao([&](TSessao &s) {
    s.Token = acesso;
    if (!refresh.empty())
      s.Refresh = refresh;
  });
  DefinirSessaoPerdida(false);
  // The operator is re-saved with the new password; a false return is ignored because the login
  // has already succeeded.
  LembrarOperadora(UltimaOperadora(), senha);
  Status.clear();
  Renovada = true;
  Fechada = true;
  return true;
}

void TFormSenha::RecusarSenha() {
  Status = "Senha incorreta.";
  CampoSenha.Limpar();
  CampoSenha.Focado = true;
  Modal.Window().Invalidate();
}

void TFormSenha::Executar(plat::Form *dona) {
  // ShowModal keeps the window up until the predicate sees Fechada true.
  Modal.ShowModal(dona, [this] { return Fechada; });
}

bool PedirSenhaNova(const std::string &operador, plat::Form *dona) {
  TFormSenha f(operador);
  f.Executar(dona);
  // Only a successful EntrarDeNovo sets Renovada, so Esc, "Agora não" or closing returns false.
  return f.Renovada;
}

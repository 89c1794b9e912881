// O novo login sem sair da tela de venda: quando o backend recusou a sessão de vez (a senha foi trocada), o caixa
// segue vendendo para a fila, e esta janela pede a senha da mesma conta para voltar a enviar. Só no fio da tela.
#pragma once
#include "core/ucampo.h"
#include "platform/modalform.h"

#include <functional>
#include <string>

// Onde fica cada parte da janela (460 × 400); pintura e mouse usam a mesma conta.
struct TGeometriaSenha {
  TRect Titulo, Texto, Campo, Edit, Status, Entrar, AgoraNao;
};
TGeometriaSenha GeometriaSenha();

// A resposta do token serve para a sessão: JSON inteiro, token de acesso não vazio e a mesma conta (o mesmo
// user.id; sem id na sessão, o mesmo e-mail sem olhar maiúsculas). Então acesso e refresh saem nas saídas.
bool TokenDaMesmaConta(const std::string &resposta, const std::string &usuarioId, const std::string &email,
                       std::string &acesso, std::string &refresh);

class TFormSenha {
public:
  explicit TFormSenha(const std::string &operador); // vazio: "quem abriu o caixa"
  TFormSenha(const TFormSenha &) = delete;
  TFormSenha &operator=(const TFormSenha &) = delete;

  plat::ModalForm Modal;
  std::string Operador;
  TCampoTexto CampoSenha;
  std::string Status;
  bool SobEntrar = false, SobAgoraNao = false;
  bool Fechada = false;  // a janela terminou (Esc, "Agora não", fechar ou sessão renovada)
  bool Renovada = false; // a sessão voltou: tokens novos no lugar
  bool Demo = false;     // "--demo-senha": a senha não vai a servidor nenhum, é recusada e a sessão não muda

  std::string TextoCorpo() const;
  void Paint(TCanvas &c);
  void KeyDown(int &vk, plat::ShiftState s);
  void KeyPress(const std::string &ch);
  void MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState s);
  void MouseMove(int x, int y);
  // Enter e "Entrar": a senha conferida no backend com um portador vazio; os tokens da sessão só mudam, juntos,
  // quando a resposta serve. true quando renovou.
  bool EntrarDeNovo();
  // Mostra sobre a dona (nullptr: a janela da frente) até fechar.
  void Executar(plat::Form *dona);

private:
  void Repintar();
  void RecusarSenha(); // "Senha incorreta.", o campo limpo e com o foco
  std::unique_ptr<TCanvas> medidor_;
};

// Mostra a janela; true quando a sessão foi renovada.
bool PedirSenhaNova(const std::string &operador, plat::Form *dona = nullptr);

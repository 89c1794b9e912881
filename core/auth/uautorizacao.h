// A liberação do responsável no caixa: o código de 4 números do celular, a senha conferida no servidor ou, sem
// internet, no cache de senhas de quem libera; e o F7 trancado pelo suporte. Só no fio da tela.
#pragma once
#include <cstdint>
#include <string>

struct TAutorizacao {
  bool ViaCodigo = false; // liberada por um código de 4 números
  std::string Erro;       // a frase para a operadora quando recusada
  std::string Codigo;     // o "codigo" que o servidor devolveu com a senha
  std::string Quem;       // quem liberou
};

// texto: o que foi digitado; codigoCelular: o código do pedido ao celular em curso (vazio sem pedido).
bool Autorizar(const std::string &texto, const std::string &codigoCelular, const std::string &caixa, TAutorizacao &r);
bool ConferirSenhaOnline(const std::string &senha, const std::string &caixa, TAutorizacao &r);
// Contra "liberacao-<empresa_id>.json"; uma senha que não confere entra na lista de falhas.
bool ConferirSenhaOffline(const std::string &senha, TAutorizacao &r);

// Senhas erradas sem internet nos últimos 5 minutos (pelo relógio monótono: mudar a hora não encurta a espera).
int ContarFalhasRecentes();
void LimparFalhas(); // só para os testes

// O segredo dos códigos guardado no cache: 64 dígitos hex, ou vazio.
std::string LerSegredoCodigo();

// As configurações (F7) abrem sem código? Com tempoMs < 1 só o que ficou guardado em "f7-<empresa_id>.txt".
bool F7Liberado(int tempoMs);
// Código do suporte para o F7 (finalidade "f7").
bool ConferirCodigoSuporte(const std::string &texto);

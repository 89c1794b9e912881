// O cadastro curto de cliente da venda ("Cadastrar cliente" ou "Editar cliente"): dez campos com máscara de
// celular, documento e CEP, o endereço preenchido pelo serviço de CEP ao oitavo dígito, e o salvamento só online
// (dois caixas nunca criam o mesmo cliente). O cliente salvo volta à janela por OnSalvo.
#pragma once
#include "data/uclientes.h"
#include "panels/upainel.h"

#include <functional>
#include <string>

// Os campos, na ordem da tela.
enum TCampoCliente {
  ccNome = 0,
  ccCelular,
  ccDocumento,
  ccCep,
  ccLogradouro,
  ccNumero,
  ccComplemento,
  ccBairro,
  ccCidade,
  ccUf,
  kCamposCliente
};

std::string MascaraTelefone(const std::string &digitos);
std::string MascaraCep(const std::string &digitos);
// O texto que o campo mostra (com a máscara dos três de dígitos).
std::string TextoCampo(int campo, const std::string &valor);
// Um valor de fora (o serviço de CEP) dentro da regra do campo: sem controles, cortado no máximo em bytes num
// limite de caractere; a UF só com duas letras maiúsculas.
std::string AjustarCampo(int campo, const std::string &valor);
// O máximo de bytes do campo.
int MaximoCampo(int campo);

class TPainelCadCliente : public TPainel {
public:
  std::string Campos[kCamposCliente];
  TRect RetCampos[kCamposCliente]{};
  TRect RetFechar{}, RetSalvar{};
  std::string UltimoCep;
  int Ativo = 0;
  std::string ClienteId;
  bool Editando = false;
  std::string Mensagem;
  bool Salvando = false;
  std::function<void(const TCliente &)> OnSalvo;

  using TPainel::Abrir;
  // texto: o termo do seletor (cliente novo); indice >= 0: edita esse cliente guardado.
  void Abrir(const std::string &texto, int indice);
  void CliqueFora() override {} // o cadastro só fecha pelos botões dele
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;

  // Com 8 dígitos diferentes do último consultado: pergunta ao serviço e preenche o que vier.
  void BuscarCep();
  void Salvar();
  // O corpo do POST, na ordem dos campos.
  std::string CorpoSalvar() const;

  struct TGeometria {
    TRect Painel{}, Campos[kCamposCliente]{}, Fechar{}, Salvar{};
    int Mensagem = 0;
  };
  TGeometria Geometria(int w, int h) const;
};

// O que o papel da NFC-e (DANFE) imprime: o serviço fiscal preenche (data/ufiscal), a janela completa com a
// operadora e o caixa e o papel o monta (devices/uescpos). Fica aqui, abaixo dos dois.
#pragma once
#include <string>
#include <vector>

struct TItemDanfe {
  std::string nome;
  double quantidade = 0;
  double valorUnitario = 0;
};

struct TDanfe {
  std::string empresaNome, empresaCnpj, empresaEndereco;
  std::vector<TItemDanfe> itens;
  double total = 0;
  std::string formaPagamento;
  std::string consumidorDoc; // vazio: consumidor não identificado
  std::string operador, caixa;
  std::string qrCode;   // o texto inteiro do QR
  std::string urlChave; // impresso sob "Consulte pela chave em:"
  std::string chave;    // 44 dígitos
  std::string nNF, serie;
  std::string nProt;    // vazio enquanto não autorizada
  std::string dhRecbto; // "dd/mm/yyyy hh:nn"
  std::string tpAmb;    // "2" = homologação
  std::string tpEmis;   // "9" = contingência offline
  std::string infCpl;
};

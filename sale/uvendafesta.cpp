// A janela de venda e as coisas pequenas em volta da venda: a resposta à pergunta do aniversário da operadora
// (gravada no servidor e guardada neste computador) e os dados de exemplo do modo demo. Os cartões são painéis:
// sale/uperguntaaniversario, sale/ucartaofesta e sale/unovaversao.
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uaniversario.h"
#include "core/upartida.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/uclientes.h"
#include "platform/clock.h"
#include "sale/uvenda.h"
#include "tools/ufesta.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace {
// Timeout for the birthday POST, in milliseconds.
constexpr int kTempoAniversarioMs = 45000;
} // namespace

// ---- aniversário ----

void TFormVenda::GravarAniversario() {
  int dia = 0, mes = 0, ano = 0;
  std::string erro;
  // The year comes from the server clock, so the typed date is checked against the server's
  // current year and not the local machine's.
  const int anoAtual = plat::DecodeDateTime(AgoraServidor()).ano;
  // If the typed digits are rejected, the checker's error is shown on the card, the card stays
  // open and nothing is sent.
  if (!ConferirAniversarioDigitado(Aniversario.Digitos, anoAtual, dia, mes, ano, erro)) {
    Aniversario.Mensagem = erro;
    Invalidar();
    return;
  }
  // Demo mode closes the prompt and thanks the operator without any network call or local save.
  if (Demo) {
    FecharPedidoAniversario();
    Avisar("Obrigado! Anotamos o seu aniversário.");
    return;
  }
  nlohmann::ordered_json corpo;
  corpo["vendedor_id"] = SessaoVendedorId();
  corpo["dia"] = dia;
  corpo["mes"] = mes;
  // A year of zero means the operator left it out, so it is sent as JSON null instead of 0.
  corpo["ano"] = ano == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ano);
  std::string resposta;
  int status = 0;
  // The call blocks the window, so the wait cursor is shown for its length and the arrow is
  // restored before any result is handled.
  Janela.SetCursor(plat::Cursor::Wait);
  ChamarApiRenovando("POST", TCaminho::Api("pdv/aniversario").Texto(), corpo.dump(), kTempoAniversarioMs, resposta,
                     status, erro);
  Janela.SetCursor(plat::Cursor::Arrow);
  Invalidar();
  // A status of zero means no HTTP response came back at all.
  if (status == 0) {
    Aniversario.Mensagem = "Sem internet agora. Tente de novo daqui a pouco.";
    return;
  }
  // Parsing without exceptions gives a discarded value on a malformed body, which fails is_object
  // and falls to the generic message below.
  const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
  if (status != 401 && j.is_object()) {
    const auto ok = j.find("ok");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto d = j.find("data_nascimento");
      const std::string data = d != j.end() && d->is_string() ? d->get<std::string>() : std::string();
      // The date the server returns (empty if the field is missing or not a string) goes into the
      // session and is saved on this machine under the operator's id.
      AlterarSessao([&](TSessao &s) { s.Nascimento = data; });
      SalvarAniversario(SessaoVendedorId(), data);
      FecharPedidoAniversario();
      Avisar("Obrigado, " + PrimeiroNome(NomeOperador) + "! Anotamos o seu aniversário.");
      return;
    }
    // The server's "erro" text is shown only when it is a non-empty string; otherwise a generic
    // failure message is used.
    const auto e = j.find("erro");
    Aniversario.Mensagem = e != j.end() && e->is_string() && !e->get<std::string>().empty()
                               ? e->get<std::string>()
                               : "Não foi possível salvar.";
    return;
  }
  // A 401 or a non-object body reaches this point, and the message is set only while the card is
  // still open.
  if (Aniversario.Aberto())
    Aniversario.Mensagem = "Não foi possível salvar.";
}

// ---- dados de exemplo ----

void TFormVenda::CarregarExemplo(bool abertura) {
  // Códigos de barras GTIN-13 válidos do prefixo brasileiro (789); a banana é pesada, pelo código curto.
  struct TExemplo {
    const char *codigo, *nome;
    double preco;
    bool peso;
  };
  static constexpr TExemplo kProdutos[] = {
      {"7891000100011", "LEITE INTEGRAL 1L", 5.99, false},
      {"7892000200022", "ACUCAR REFINADO 1KG", 4.89, false},
      {"7893000300033", "AGUA MINERAL 500ML", 2.50, false},
      {"7894000400044", "REFRIGERANTE COLA 2L", 9.90, false},
      {"1001", "BANANA PRATA", 7.90, true},
  };
  // The catalog is emptied and rebuilt from the table, with a single reindex after all five
  // products are added.
  LimparCatalogo();
  int n = 0;
  for (const TExemplo &e : kProdutos) {
    TProduto p;
    // Ids follow table order, from "exemplo-1" for the first entry to "exemplo-5" for the banana.
    p.id = "exemplo-" + std::to_string(++n);
    p.codigo = e.codigo;
    p.nome = e.nome;
    p.preco = e.preco;
    p.vendido_por_peso = e.peso;
    p.unidade = e.peso ? "KG" : "UN";
    AcrescentarProduto(p);
  }
  ReindexarCatalogo();
  // Dois clientes de exemplo, só na memória: uma pessoa com CPF, celular e endereço, e uma empresa com telefone.
  LimparClientes();
  TCliente pessoa;
  pessoa.id = "exemplo-cliente-1";
  pessoa.nome = "Maria Exemplo da Silva";
  pessoa.cpf_cnpj = "52998224725";
  pessoa.contato = "11987654321";
  pessoa.cep = "01310100";
  pessoa.logradouro = "Avenida Paulista";
  pessoa.numero = "1000";
  pessoa.bairro = "Bela Vista";
  pessoa.cidade = "São Paulo";
  pessoa.uf = "SP";
  pessoa.endereco = MontarEnderecoCampos(pessoa.logradouro, pessoa.numero, pessoa.complemento, pessoa.bairro,
                                         pessoa.cidade, pessoa.uf);
  GuardarCliente(pessoa);
  TCliente empresa;
  empresa.id = "exemplo-cliente-2";
  empresa.nome = "Mercadinho Exemplo Ltda";
  empresa.nome_fantasia = "Mercadinho Exemplo";
  empresa.contato = "1133334444";
  GuardarCliente(empresa);
  NomeLoja = "Loja de Exemplo";
  NomeOperador = "Operadora Exemplo";
  // Both the form's flag and the global flag are set, so code that reads either one sees demo
  // mode.
  Demo = true;
  ::Demo = true;
  // The pause is not written to a file in demo mode, and any open pause is closed.
  Pausa.GravarArquivo = false;
  Pausa.Fechar();
  // When opening, the opening screen is shown over an empty cart and no items are added.
  if (abertura) {
    MostrarAbertura();
    return;
  }
  // Leite × 1, açúcar × 2, refrigerante × 1.
  const std::pair<int, double> carrinho[] = {{0, 1}, {1, 2}, {3, 1}};
  // Each pair is a position in Catalogo and a quantity, and each line is added at that product's
  // catalog price.
  for (const auto &[i, qtd] : carrinho)
    AdicionarItem(Catalogo[i], Catalogo[i].preco, qtd);
  // The opening screen is closed so the filled cart is visible.
  Abertura.Fechar();
}

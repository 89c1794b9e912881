// A janela de venda e as três coisas pequenas em volta da venda: o aniversário da operadora (a pergunta, gravada no
// servidor e guardada neste computador) e os cartões de festa; os dados de exemplo do modo demo; e o aviso de que
// uma versão nova já foi baixada.
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uaniversario.h"
#include "core/uatualiza.h"
#include "core/upaleta.h"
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
constexpr uint64_t kPedidoAnivMs = 60000, kFestaMs = 60000;
constexpr int kTempoAniversarioMs = 45000;

int SegundosAte(uint64_t fim, uint64_t agora) {
  return fim > agora ? static_cast<int>((fim - agora + 999) / 1000) : 0;
}

} // namespace

// ---- aniversário ----

void TFormVenda::GravarAniversario() {
  int dia = 0, mes = 0, ano = 0;
  std::string erro;
  const int anoAtual = plat::DecodeDateTime(AgoraServidor()).ano;
  if (!ConferirAniversarioDigitado(AnivDigitos, anoAtual, dia, mes, ano, erro)) {
    AnivMensagem = erro;
    Invalidar();
    return;
  }
  if (Demo) {
    FecharPedidoAniversario();
    Avisar("Obrigado! Anotamos o seu aniversário.");
    return;
  }
  nlohmann::ordered_json corpo;
  corpo["vendedor_id"] = SessaoVendedorId();
  corpo["dia"] = dia;
  corpo["mes"] = mes;
  corpo["ano"] = ano == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ano);
  std::string resposta;
  int status = 0;
  Janela.SetCursor(plat::Cursor::Wait);
  ChamarApiRenovando("POST", TCaminho::Api("pdv/aniversario").Texto(), corpo.dump(), kTempoAniversarioMs, resposta,
                     status, erro);
  Janela.SetCursor(plat::Cursor::Arrow);
  Invalidar();
  if (status == 0) {
    AnivMensagem = "Sem internet agora. Tente de novo daqui a pouco.";
    return;
  }
  const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
  if (status != 401 && j.is_object()) {
    const auto ok = j.find("ok");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto d = j.find("data_nascimento");
      const std::string data = d != j.end() && d->is_string() ? d->get<std::string>() : std::string();
      AlterarSessao([&](TSessao &s) { s.Nascimento = data; });
      SalvarAniversario(SessaoVendedorId(), data);
      FecharPedidoAniversario();
      Avisar("Obrigado, " + PrimeiroNome(NomeOperador) + "! Anotamos o seu aniversário.");
      return;
    }
    const auto e = j.find("erro");
    AnivMensagem = e != j.end() && e->is_string() && !e->get<std::string>().empty() ? e->get<std::string>()
                                                                                    : "Não foi possível salvar.";
    return;
  }
  if (AniversarioAberto())
    AnivMensagem = "Não foi possível salvar.";
}

void TFormVenda::DesenharPedidoAniversario(TCanvas &c) {
  RetAnivCaixa = RetAnivFechar = RetAnivSalvar = RetAnivDepois = {};
  if (!AniversarioAberto())
    return;
  const uint64_t agora = plat::GetTickCount64();
  const uint64_t resta = AnivAte - agora;
  const TRetangulosAniversario r =
      DesenharPerguntaAniversario(c, Largura(), Altura(), NomeOperador, AnivDigitos, AnivMensagem,
                                  SegundosAte(AnivAte, agora), double(resta) / kPedidoAnivMs, agora - AnivInicio);
  RetAnivCaixa = r.Caixa;
  RetAnivFechar = r.Fechar;
  RetAnivSalvar = r.Salvar;
  RetAnivDepois = r.Depois;
}

// ---- festas ----

void TFormVenda::DesenharFesta(TCanvas &c) {
  RetFesta = RetFestaBotao = {};
  if (!FestaRodando())
    return;
  const uint64_t agora = plat::GetTickCount64();
  // Em 31 de dezembro o ano que chega é o seguinte.
  const plat::DateTimeParts hoje = plat::DecodeDateTime(AgoraServidor());
  const int ano = hoje.ano + (hoje.mes == 12 ? 1 : 0);
  DesenharCartaoFesta(c, Largura(), Altura(), FestaTipo, NomeOperador, ano, SegundosAte(FestaAte, agora),
                      double(FestaAte - agora) / kFestaMs, agora - FestaInicio, RetFestaBotao);
  RetFesta = RetanguloCartaoFesta(Largura(), Altura());
}

// ---- versão nova ----

void TFormVenda::AvisoNovaVersao(TCanvas &c) {
  RetNovaVersao = RetNovaVersaoFechar = RetNovaVersaoInstalar = {};
  const uint64_t agora = plat::GetTickCount64();
  if (NovaVersaoAte == 0 || agora >= NovaVersaoAte)
    return;
  const int w = Largura(), h = Altura();
  const TRect r{std::max(0, w - 500), std::max(0, h - 340), std::max(0, w - 20), std::max(0, h - 110)};
  RetNovaVersao = r;
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, 16, kBranco);
  RetanguloArredondadoSuave(c, r.Left + 0.5, r.Top + 0.5, r.Right - 0.5, r.Bottom - 0.5, 16, SemCor, kAzul, 2);
  const int l = r.Left + 24, d = r.Right - 24;
  EscreverTexto(c, {l, r.Top + 18, d - 30, r.Top + 48}, "Nova versão do Tarvio", 20, TEstiloFonte::Negrito, 0x222222,
                TAlinha::Esquerda);
  RetNovaVersaoFechar = {r.Right - 44, r.Top + 12, r.Right - 12, r.Top + 44};
  LinhaSuave(c, RetNovaVersaoFechar.Left + 10, RetNovaVersaoFechar.Top + 10, RetNovaVersaoFechar.Right - 10,
             RetNovaVersaoFechar.Bottom - 10, 0x777777, 2);
  LinhaSuave(c, RetNovaVersaoFechar.Right - 10, RetNovaVersaoFechar.Top + 10, RetNovaVersaoFechar.Left + 10,
             RetNovaVersaoFechar.Bottom - 10, 0x777777, 2);
  const std::string versao = Demo ? "0.1.25" : VersaoBaixada();
  DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(0x444444));
  DesenharTextoQuebrado(c, {l, r.Top + 56, d, r.Top + 130},
                        "A versão " + versao +
                            " já foi baixada. Ela entra sozinha quando o caixa ficar parado, ou clique em Atualizar "
                            "agora.",
                        TAlinha::Esquerda);
  RetNovaVersaoInstalar = {l, r.Bottom - 76, l + 200, r.Bottom - 32};
  PreencheArredondadoSuave(c, RetNovaVersaoInstalar.Left, RetNovaVersaoInstalar.Top, RetNovaVersaoInstalar.Right,
                           RetNovaVersaoInstalar.Bottom, 10, kAzul);
  EscreverTexto(c, RetNovaVersaoInstalar, "Atualizar agora", 16, TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  EscreverTexto(c, {RetNovaVersaoInstalar.Right + 16, RetNovaVersaoInstalar.Top, d, RetNovaVersaoInstalar.Bottom},
                "Fecha sozinho em " + std::to_string(SegundosAte(NovaVersaoAte, agora)) + " s", 12,
                TEstiloFonte::Normal, 0x8A8A8A, TAlinha::Direita);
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
  LimparCatalogo();
  int n = 0;
  for (const TExemplo &e : kProdutos) {
    TProduto p;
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
  Demo = true;
  ::Demo = true;
  Pausa.GravarArquivo = false;
  Pausa.Fechar();
  if (abertura) {
    MostrarAbertura();
    return;
  }
  // Leite × 1, açúcar × 2, refrigerante × 1.
  const std::pair<int, double> carrinho[] = {{0, 1}, {1, 2}, {3, 1}};
  for (const auto &[i, qtd] : carrinho)
    AdicionarItem(Catalogo[i], Catalogo[i].preco, qtd);
  Abertura.Fechar();
}

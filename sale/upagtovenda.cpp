// O painel de pagamento ligado à janela de venda, e a taxa de entrega que o painel pede: a janela põe ou tira
// a linha "TAXA DE ENTREGA" do carrinho e devolve ao painel o total novo.
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/uturno.h"
#include "sale/ucobranca.h"
#include "sale/upagto.h"
#include "sale/uvenda.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {
// Timeout in milliseconds for the fee request sent through ChamarApi.
constexpr int kTempoTaxaMs = 10000;

// When set by DefinirChamadaTaxa, this replaces the HTTP GET; it starts empty.
TChamadaTaxa gChamadaTaxa;

// Returns transport success; the callee fills the body, the HTTP status and the error text.
bool ChamarTaxa(const std::string &caminho, std::string &resposta, int &status, std::string &erro) {
  if (gChamadaTaxa)
    return gChamadaTaxa(caminho, resposta, status, erro);
  return ChamarApi("GET", caminho, "", kTempoTaxaMs, resposta, status, erro);
}

// True only for a JSON boolean true; the string "true" or the number 1 count as false.
bool Verdade(const nlohmann::json &o, const char *chave) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Accepts a number or a numeric string in dot format, so "7.50" gives 7.5. A missing, null or
// unparsable value gives 0.
double Numero(const nlohmann::json &o, const char *chave) {
  const auto it = o.find(chave);
  if (it == o.end())
    return 0;
  if (it->is_number())
    return it->get<double>();
  double v = 0;
  if (it->is_string() && TextoEmNumero(it->get<std::string>(), v, FormatoPonto))
    return v;
  return 0;
}

// A non-string value comes back as its JSON text, so 123 gives "123". A missing or null value
// gives an empty string.
std::string Texto(const nlohmann::json &o, const char *chave) {
  const auto it = o.find(chave);
  if (it == o.end() || it->is_null())
    return {};
  if (it->is_string())
    return it->get<std::string>();
  return it->dump();
}
} // namespace

// Passing an empty function goes back to the real API call.
void DefinirChamadaTaxa(TChamadaTaxa f) {
  gChamadaTaxa = std::move(f);
}

void TFormVenda::LigarPagamento() {
  // O fim da venda liga o seu tratador quando existir; até lá um pagamento completo só fica no painel.
  Pagto.AoConcluir = [](const TPagtos &, int, double, double, double) {};
  Pagto.AoEscolherCliente = [this] { EscolherClientePagamento(); };
  Pagto.AoCobrar = [this](int provedor, const std::string &tipo, int64_t centavos) {
    IniciarCobrancaPagamento(provedor, tipo, centavos);
  };
  // No modo demo nada vai à maquininha: toda forma entra na hora.
  Pagto.AoRota = [this](const std::string &forma, int &provedor, std::string &tipo) {
    // In demo mode this returns false, so no form is routed to a card terminal.
    return !Demo && RotaDaForma(forma, provedor, tipo);
  };
  Pagto.AoDesfazerCobranca = [](const std::string &referencia) { CobrancaDesfeitaNaVenda(referencia); };
  Pagto.AoCalcularEntrega = [this] { CalcularTaxaEntrega(); };
  // The change panel opens with sample values only when the flag is present.
  if (TemChave("--demo-troco"))
    Troco.Abrir(4.33, 30.00);
}

void TFormVenda::IniciarCobrancaPagamento(int provedor, const std::string &tipo, int64_t centavos) {
  // The charge carries RefPagamento, which comes back as the snapshot's Referencia when the charge
  // is settled.
  IniciarCobranca(provedor, tipo, Venda.Identidade.Nome, centavos, RefPagamento);
}

void TFormVenda::PagarCobranca(bool porFora) {
  // The snapshot is taken before EncerrarCobranca so the charge details survive closing it.
  const TInstantaneoCobranca e = InstantaneoCobranca();
  EncerrarCobranca();
  if (!Pagto.AguardandoMaquininha) {
    // Nenhum pagamento esperava por ela: uma aprovação nunca some calada.
    const std::string texto = "A maquininha aprovou " +
                              FormatarReais(ArredondarCentavos(double(e.ValorCentavos) / 100.0)) + " (" +
                              RotuloTipoCobranca(e.Tipo) + ") fora de um pagamento em curso: confira antes de cobrar.";
    // The charge id goes only into the log. A charge paid outside the system is logged but does
    // not stop the operator with a prompt.
    RegistrarEvento(texto + " [cobrança " + e.Id + (porFora ? ", cobrada por fora" : "") + "]", true);
    if (!porFora)
      AvisarAteEnter(texto);
    return;
  }
  // The outcome goes to the payment panel first, then the step is recorded.
  Pagto.ResultadoCobranca(porFora, e.Referencia);
  PassoCobranca("cobranca_paga");
}

void TFormVenda::TirarTaxaEntrega() {
  Venda.TirarTaxaEntrega();
  // The cart just shrank, so the scroll position is clamped again.
  LimitarRolagem();
}

void TFormVenda::CalcularTaxaEntrega() {
  // The old fee line is always removed first, so recalculating never stacks two fee lines. The
  // subtotal sent below then excludes the fee.
  TirarTaxaEntrega();
  if (Pagto.Entrega && !Demo) {
    Janela.SetCursor(plat::Cursor::Wait);
    // The subtotal is sent with two decimals and a dot, so 42.5 becomes "42.50".
    const std::string caminho = TCaminho::Api("pdv/entrega-taxa")
                                    .Param("endereco", Pagto.EnderecoEntrega)
                                    .Param("subtotal", NumeroEmTexto(Venda.Total(), 2, FormatoPonto))
                                    .Texto();
    std::string resposta, erro;
    int status = 0;
    const bool ok = ChamarTaxa(caminho, resposta, status, erro);
    // Parsing does not throw; an invalid body becomes a discarded value that fails is_object.
    const nlohmann::json o = nlohmann::json::parse(resposta, nullptr, false);
    // A transport failure or a non-200 status wins over whatever the body says.
    if (!ok || status != 200) {
      Pagto.Aviso = "Sem conexão: não deu pra calcular a taxa de entrega (vai sem taxa).";
    } else if (!o.is_object()) {
      Pagto.Aviso = "Não deu pra calcular a taxa de entrega (vai sem taxa).";
    } else if (Verdade(o, "ok")) {
      if (Verdade(o, "cobra")) {
        const double taxa = Numero(o, "taxa"), km = Numero(o, "km");
        // A fee marked free, or a fee of zero or less, adds no line.
        if (Verdade(o, "gratis") || taxa <= 0) {
          Pagto.Aviso = "Entrega grátis.";
        } else {
          TProduto p;
          p.nome = kNomeTaxaEntrega;
          p.unidade = "UN";
          // The product id and code are filled only when "produto" is an object; otherwise they
          // stay empty.
          if (const auto it = o.find("produto"); it != o.end() && it->is_object()) {
            p.id = Texto(*it, "id");
            p.codigo = Texto(*it, "codigo");
          }
          // Comparing sizes shows whether AdicionarItem really appended. If the cart did not grow,
          // the stored sequence is left unchanged.
          const size_t antes = Venda.Carrinho.size();
          AdicionarItem(p, ArredondarCentavos(taxa), 1);
          if (Venda.Carrinho.size() > antes)
            Venda.SequenciaTaxaEntrega = Venda.Carrinho.back().Sequencia;
          // The distance is shown only when it is positive.
          Pagto.Aviso = "Taxa de entrega " + FormatarReais(taxa) +
                        (km > 0 ? " (" + NumeroEmTexto(km, 1, TFormatoNumero{',', '.'}) + " km)." : std::string("."));
        }
      }
    } else {
      std::string texto = Texto(o, "erro");
      if (texto.empty())
        texto = "não consegui calcular a taxa";
      // Only an out-of-area answer turns delivery off; other errors keep delivery on without a
      // fee.
      if (Verdade(o, "foraArea")) {
        Pagto.Entrega = false;
        Pagto.Aviso = "Endereço fora da área de entrega da loja.";
      } else {
        Pagto.Aviso = "Taxa de entrega: " + texto + " (vai sem taxa).";
      }
    }
    Janela.SetCursor(plat::Cursor::Arrow);
  }
  // This runs in every case, including demo mode and no delivery, so the panel always gets the
  // current cart total rounded to cents.
  Pagto.Total = ArredondarCentavos(Venda.Total());
  Invalidar();
}

// A loja de amostra do comando de execução: sobe, os dois operadores entram e acham a loja, e os produtos
// têm códigos de barras válidos.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using nlohmann::json;
using standin::TServidorTeste;

namespace {
// Checks an EAN-13 code. The first twelve digits are weighted 1, 3, 1, 3 … from the left, and the
// last digit must equal (10 − sum % 10) % 10. A sum of 89 needs 1, and a sum of 90 needs 0 rather
// than 10, which is what the outer % 10 gives.
bool Ean13Valido(const std::string &c) {
  if (c.size() != 13 || c.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int soma = 0;
  for (size_t i = 0; i < 12; ++i)
    soma += (c[i] - '0') * (i % 2 ? 3 : 1);
  return (10 - soma % 10) % 10 == c[12] - '0';
}

// CPF (11 dígitos) ou CNPJ (14) pelos dois dígitos verificadores do módulo 11; todos iguais não valem.
bool DocumentoValido(const std::string &d) {
  // Besides checking length and digits, this refuses any string made of one repeated digit up
  // front, because 11111111111 would otherwise pass both check digits.
  if ((d.size() != 11 && d.size() != 14) || d.find_first_not_of("0123456789") != std::string::npos ||
      d.find_first_not_of(d[0]) == std::string::npos)
    return false;
  // The two last digits are checked in turn. The second sum runs one position further, so it
  // includes the first check digit.
  const size_t base = d.size() - 2;
  for (size_t n = base; n < d.size(); ++n) {
    int soma = 0;
    for (size_t i = 0; i < n; ++i) {
      // CPF: pesos n+1 … 2; CNPJ: 2 … 9 da direita para a esquerda, recomeçando.
      const int peso = d.size() == 11 ? static_cast<int>(n + 1 - i) : static_cast<int>((n - 1 - i) % 8 + 2);
      soma += (d[i] - '0') * peso;
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 both give digit 0. For 52998224725 the first sum is 295, remainder 9, so
    // the tenth digit must be 11 − 9 = 2.
    if ((resto < 2 ? 0 : 11 - resto) != d[n] - '0')
      return false;
  }
  return true;
}
} // namespace

TEST(Amostra, OperadoresEntramEAchamALoja) {
  TServidorTeste::Opcoes o;
  // The seed constant is a file path, and the documents test reads its sibling seed files from the
  // same folder.
  o.semente = TARVIO_AMOSTRA;
  TServidorTeste s(o);
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  const std::vector<std::pair<std::string, std::string>> operadores = {{"caixa@loja.tarvio.test", "caixa2025"},
                                                                       {"gerente@loja.tarvio.test", "gerente2025"}};
  for (const auto &[email, senha] : operadores) {
    SCOPED_TRACE(email);
    const auto t = s.Entrar(email, senha);
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    const auto r = s.Rest("GET",
                          "/rest/v1/usuarios_empresa?select=papel,empresa_id,suporte,empresas(nome,nome_fantasia,logo,"
                          "cpf_cnpj,contato,email_contato,logradouro,numero,bairro,cidade,uf)&user_id=eq." +
                              t.usuarioId,
                          "", t.acesso);
    ASSERT_EQ(r.status, 200);
    const json ue = r.Json();
    ASSERT_EQ(ue.size(), 1u);
    EXPECT_EQ(ue[0]["empresas"]["nome_fantasia"], "Mercado Exemplo");
    const auto v =
        s.Rest("GET", "/rest/v1/vendedores?select=id,nome,data_nascimento&user_id=eq." + t.usuarioId, "", t.acesso);
    EXPECT_EQ(v.Json().size(), 1u);
  }

  const json produtos = s.Tabela("produtos");
  EXPECT_GE(produtos.size(), 200u);
  std::set<std::string> codigos;
  for (const auto &p : produtos) {
    codigos.insert(p["codigo"].get<std::string>());
    // Codes of items sold by weight are only checked for uniqueness, not as EAN-13.
    if (!p["vendido_por_peso"].get<bool>()) {
      EXPECT_TRUE(Ean13Valido(p["codigo"])) << p["codigo"];
    }
  }
  EXPECT_EQ(codigos.size(), produtos.size()) << "códigos repetidos";
  EXPECT_GE(s.Tabela("clientes").size(), 3u);
}

// Os documentos das amostras passam na conferência do caixa (um CNPJ inválido recusaria o cadastro e a nota) e
// não se repetem dentro da loja.
TEST(Amostra, DocumentosValidos) {
  EXPECT_TRUE(DocumentoValido("52998224725"));
  EXPECT_TRUE(DocumentoValido("11222333000181"));
  EXPECT_FALSE(DocumentoValido("11222333000104"));
  EXPECT_FALSE(DocumentoValido("11111111111"));
  const std::filesystem::path pasta = std::filesystem::path(TARVIO_AMOSTRA).parent_path();
  int conferidos = 0;
  for (const char *arquivo : {"loja.json", "restaurante.json"}) {
    SCOPED_TRACE(arquivo);
    std::ifstream f(pasta / arquivo);
    // Parsing without exceptions yields a discarded value when the file is missing or malformed,
    // and the is_object assertion then reports it.
    const json semente = json::parse(f, nullptr, false);
    ASSERT_TRUE(semente.is_object());
    const json &t = semente["tabelas"];
    const auto conferir = [&](const char *tabela, const char *campo) {
      std::set<std::string> vistos;
      // A table absent from the seed counts as empty. Rows whose field is missing, not a string or
      // empty are skipped and not counted.
      for (const json &linha : t.value(tabela, json::array())) {
        const json &v = linha.value(campo, json());
        if (!v.is_string() || v.get<std::string>().empty())
          continue;
        const std::string d = v.get<std::string>();
        EXPECT_TRUE(DocumentoValido(d)) << tabela << "." << campo << " " << d;
        // Uniqueness is keyed by store and document, so a document may repeat across stores. The
        // set starts fresh for each table and field.
        EXPECT_TRUE(vistos.insert(linha.value("empresa_id", "") + "/" + d).second) << "repetido: " << d;
        ++conferidos;
      }
    };
    conferir("empresas", "cpf_cnpj");
    conferir("clientes", "cpf_cnpj");
    conferir("vendedores", "documento");
    conferir("vendedores", "cpf");
  }
  // The count sums over both seed files, so seeds with almost no documents cannot pass silently.
  EXPECT_GE(conferidos, 10);
}

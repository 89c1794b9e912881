// A janela de venda sem monitor: pasta de dados temporária, fuso UTC, relógio de teste parado, catálogo
// semeado na memória, spooler dublê (a construção não procura impressora de verdade) e ajudantes que falam
// com a janela como o laço de mensagens falaria.
#pragma once
#include <gtest/gtest.h>

#include "app/uaplicacao.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/upartida.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "devices/uimpressao.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/spooler.h"
#include "restaurant/usalao.h"
#include "sale/uvenda.h"
#include "tests/sale/uvendateste.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AmbienteVenda : public ::testing::Test {
protected:
  std::string raiz;
  plat::RecordingSpooler spooler;
  std::unique_ptr<TFormVenda> venda;

  void SetUp() override {
    plat::app::InitializeHeadless();
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-venda-XXXXXX").string();
    ASSERT_NE(mkdtemp(molde.data()), nullptr);
    raiz = molde;
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    plat::test_clock::Freeze(10'000'000, plat::EncodeDateTime(2025, 3, 10, 14, 0, 0));
    TSessao s;
    s.EmpresaNome = "Mercado Boa Vista";
    s.Vendedor = "Ana Souza";
    DefinirSessao(s);
    DefinirNumeroCaixa("001"); // global como a sessão: nenhum teste herda o número de outro
    DefinirPermissoes(TPermissoesLoja{});
    DefinirSpoolerImpressao(&spooler);
    // Uma impressora padrão, como num caixa instalado; o que o caixa grava ao lado do executável (a cópia das
    // configurações) fica na pasta do teste, sem passar para o seguinte.
    plat::PrinterDestination padrao;
    padrao.name = "Caixa";
    padrao.is_default = true;
    spooler.SetDestinations({padrao});
    std::filesystem::create_directories(raiz + "/programa");
    DefinirPastaExecutavelTeste(raiz + "/programa");
    plat::serial_test::SetPortList(std::vector<std::string>{}); // a procura da balança não mexe nas portas da máquina
    Demo = false;
    DefinirLinhaComando({"--tela-1024"});
    LimparCatalogo();
    Semear();
  }

  void TearDown() override {
    venda.reset();
    EncerrarBalanca();
    LimparEstadoBalanca();
    PararFioSalao();
    LimparSalao();
    plat::serial_test::SetPortList(std::nullopt);
    DefinirSpoolerImpressao(nullptr);
    DefinirPastaExecutavelTeste("");
    DefinirLinhaComando({});
    LimparCatalogo();
    DefinirSessao(TSessao{});
    PararVigia();
    plat::test_clock::Release();
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
  }

  // Catálogo pequeno: unidade, pesado, preço no caixa, sem preço, DIVERSOS.
  virtual void Semear() {
    Produto("p1", "7891000100103", "Leite Integral 1L", 4.99);
    Produto("p2", "7894900011517", "Refrigerante Cola 2L", 9.50);
    Produto("p3", "00123", "Queijo Prato", 59.90, true);  // balança: PLU 123
    Produto("p4", "4321", "Pão Francês", 0, false, true); // preço digitado no caixa
    Produto("p5", "5555", "Produto Sem Preço", 0);
    Produto("p6", "12345", "Tomate", 8.00, true);
    Produto("p7", "67890", "Bolo de Pote", 12.50); // etiqueta de preço por unidade, PLU 67890
  }

  static void Produto(const std::string &id, const std::string &codigo, const std::string &nome, double preco,
                      bool peso = false, bool precoNoCaixa = false) {
    TProduto p;
    p.id = id;
    p.codigo = codigo;
    p.nome = nome;
    p.preco = preco;
    p.vendido_por_peso = peso;
    p.unidade = peso ? "KG" : "UN";
    p.preco_no_caixa = precoNoCaixa;
    AcrescentarProduto(p);
  }

  TFormVenda &Abrir() {
    venda = std::make_unique<TFormVenda>();
    return *venda;
  }

  // Como o laço entrega: a tecla e, para Enter/Backspace/Tab/Esc, o caractere de controle depois.
  int Tecla(int vk, plat::ShiftState estado = {}) {
    int k = vk;
    venda->FormKeyDown(k, estado);
    if (const char *ctrl = plat::ControlCharForKey(vk, estado); ctrl && *ctrl) {
      std::string c = ctrl;
      venda->FormUTF8KeyPress(c);
    }
    return k;
  }
  void Soltar(int vk) {
    int k = vk;
    venda->FormKeyUp(k, {});
  }
  // O texto em caracteres UTF-8, um por evento, como o laço entrega.
  static std::vector<std::string> Caracteres(const std::string &texto) {
    std::vector<std::string> r;
    for (size_t i = 0; i < texto.size();) {
      const unsigned char b = static_cast<unsigned char>(texto[i]);
      const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      r.push_back(texto.substr(i, n));
      i += n;
    }
    return r;
  }
  void Digitar(const std::string &texto) {
    for (std::string c : Caracteres(texto)) // o tratador pode mudar o caractere
      venda->FormUTF8KeyPress(c);
  }
  void Lancar(const std::string &texto) {
    Digitar(texto);
    Tecla(plat::VK_RETURN);
  }
  static void Avancar(uint64_t ms) {
    plat::test_clock::Advance(ms);
    plat::app::FireDueTimers();
  }
  std::unique_ptr<plat::Canvas> Pintar() {
    auto c = plat::Canvas::Offscreen(venda->Largura(), venda->Altura());
    venda->FormPaint(*c);
    return c;
  }
};

// A janela depois do login: loja "loja-1", vendedor "v1". O enviador que a preparação liga não sai da máquina
// (porta fechada no loopback), e o turno e o número do caixa, que são globais, não passam para o próximo teste.
class AmbienteVendaLogada : public AmbienteVenda {
protected:
  TEnderecos enderecosAntes;
  void SetUp() override {
    AmbienteVenda::SetUp();
    enderecosAntes = Enderecos();
    DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "loja-1";
      s.VendedorId = "v1";
    });
  }
  void TearDown() override {
    PararEnviador();
    plat::DeleteFile(PastaDados() + "turno-loja-1.json");
    CarregarTurno();
    DefinirNumeroCaixa("001");
    DefinirEnderecos(enderecosAntes);
    AmbienteVenda::TearDown();
  }
};

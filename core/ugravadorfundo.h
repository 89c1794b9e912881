// O fio que grava ao fundo os retratos de uma lista (o cache do catálogo, o dos clientes), um de cada vez, para a tela
// nunca esperar o disco. Só o mais novo espera a vez: o que ele substitui já estava velho. Só o fio principal entrega.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/uvigia.h"

template <class TRetrato> class TGravadorAoFundo {
public:
  // gravar monta e grava um retrato, no fio; uma falha fica no registro com o prefixo ("catalogo nao gravado: ").
  TGravadorAoFundo(std::function<void(TRetrato &)> gravar, std::string prefixo)
      : gravar_(std::move(gravar)), prefixo_(std::move(prefixo)) {}
  TGravadorAoFundo(const TGravadorAoFundo &) = delete;
  TGravadorAoFundo &operator=(const TGravadorAoFundo &) = delete;
  ~TGravadorAoFundo() { Esperar(false); }

  void Entregar(TRetrato r) {
    std::unique_lock<std::mutex> g(trava_);
    pendente_ = std::move(r);
    if (gravando_)
      return;
    gravando_ = true;
    if (fio_.joinable())
      fio_.join(); // o anterior já saiu do laço
    try {
      fio_ = std::thread([this] { Laco(); });
    } catch (const std::system_error &ex) {
      gravando_ = false;
      pendente_.reset();
      RegistrarEvento(prefixo_ + ex.what());
    }
  }
  // Mexe no retrato que espera a vez, sob a trava; false quando nenhum espera.
  template <class F> bool NoPendente(F mexer) {
    std::lock_guard<std::mutex> g(trava_);
    if (!pendente_)
      return false;
    mexer(*pendente_);
    return true;
  }
  // Espera o que está sendo gravado; o que esperava a vez é jogado fora quando descartar.
  void Esperar(bool descartar) {
    std::unique_lock<std::mutex> g(trava_);
    if (descartar)
      pendente_.reset();
    acabou_.wait(g, [this] { return !gravando_; });
    if (fio_.joinable())
      fio_.join();
  }

private:
  void Laco() {
    for (;;) {
      TRetrato r;
      {
        std::lock_guard<std::mutex> g(trava_);
        if (!pendente_) {
          gravando_ = false;
          acabou_.notify_all();
          return;
        }
        r = std::move(*pendente_);
        pendente_.reset();
      }
      try {
        gravar_(r);
      } catch (const std::exception &ex) {
        RegistrarEvento(prefixo_ + ex.what());
      }
    }
  }

  const std::function<void(TRetrato &)> gravar_;
  const std::string prefixo_;
  std::mutex trava_;
  std::condition_variable acabou_;
  std::optional<TRetrato> pendente_;
  bool gravando_ = false;
  std::thread fio_;
};

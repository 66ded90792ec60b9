#pragma once
// Blocking work a view hands to a worker thread, its failure given as a value: `work` returns a
// `std::expected<T, std::string>` (or a `std::expected<T, E>` whose error has `text()`); whatever it throws
// becomes the error's text, so the task's closing steps always run.
//
//   auto job = app::run_expected([path] { return render_page(path); });
//   std::expected<Image, std::string> image = co_await job;

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/task.hpp"

namespace app {

namespace detail {
template <class R>
struct ExpectedOf;
template <class T, class E>
struct ExpectedOf<std::expected<T, E>> {
  using type = std::expected<T, std::string>;
  static type convert(std::expected<T, E>&& r) {
    if constexpr (std::is_same_v<E, std::string>) {
      return std::move(r);
    } else {
      if (!r) return std::unexpected(r.error().text());
      if constexpr (std::is_void_v<T>) {
        return {};
      } else {
        return std::move(*r);
      }
    }
  }
};
}  // namespace detail

template <class F>
auto run_expected(F work)
    -> ui::Task<typename detail::ExpectedOf<std::decay_t<std::invoke_result_t<F&>>>::type> {
  using Of = detail::ExpectedOf<std::decay_t<std::invoke_result_t<F&>>>;
  auto job = ui::run_blocking([work = std::move(work)]() mutable { return Of::convert(work()); });
  try {
    co_return co_await job;
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace app

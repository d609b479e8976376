#pragma once
// One blocking call per HTTP request: a new connection, one request, one response, closed again; the result is
// the response body as it came. The status is not examined. Failures are exceptions, passed on unchanged.
//
// Thread rules: a client holds no lock; its owner serialises the calls.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::network::client {

class IHttpClient {
public:
  virtual ~IHttpClient() = default;
  virtual std::string get(std::string_view target) = 0;
  virtual std::string post(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string post(std::string_view target, std::string_view body) = 0;
  virtual std::string put(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string put(std::string_view target, std::string_view body) = 0;
  virtual std::string delete_(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string delete_(std::string_view target, std::string_view body) = 0;
};

// Forwards every call to the owned connection object.
template <typename C> class Http_Impl final : public IHttpClient {
public:
  explicit Http_Impl(std::unique_ptr<C> client) : client_(std::move(client)) {}
  std::string get(std::string_view target) override { return client_->get(target); }
  std::string post(std::string_view target, const nlohmann::json& body) override { return client_->post(target, body); }
  std::string post(std::string_view target, std::string_view body) override { return client_->post(target, body); }
  std::string put(std::string_view target, const nlohmann::json& body) override { return client_->put(target, body); }
  std::string put(std::string_view target, std::string_view body) override { return client_->put(target, body); }
  std::string delete_(std::string_view target, const nlohmann::json& body) override {
    return client_->delete_(target, body);
  }
  std::string delete_(std::string_view target, std::string_view body) override {
    return client_->delete_(target, body);
  }

private:
  std::unique_ptr<C> client_;
};

} // namespace ostrel::network::client

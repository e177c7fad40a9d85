// Owning a file descriptor.
#pragma once

namespace regression {

// A file descriptor owned by its holder, closed when it goes out of scope;
// -1 holds nothing.
class descripteur {
 public:
  descripteur() = default;
  explicit descripteur(int fd) : fd_(fd) {}
  ~descripteur();
  descripteur(descripteur &&autre) noexcept;
  descripteur &operator=(descripteur &&autre) noexcept;
  descripteur(const descripteur &) = delete;
  descripteur &operator=(const descripteur &) = delete;

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace regression

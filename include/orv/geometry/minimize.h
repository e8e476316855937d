// Minimisers of a client's objective in one, two and three variables: a one-dimensional grid
// search with edge following and parabolic refinement, direction-set searches in the plane and
// in space built on it, and a conjugate-gradient search (Polak-Ribiere) that uses the client's
// gradient.
//
// The objective is a member function of the client's object, or any callable:
//
//   struct Bowl {
//     double F(orv::DVector const& p) { return (p - orv::DVector(1, 2, 3)).Sqr(); }
//   } bowl;
//   orv::DVector x(0, 0, 0);
//   double h = 4;
//   double fmin = orv::minimum_private::Minimum3(bowl, &Bowl::F, 9, x, h, 1e-9, 50);
//
//   double t = 0, w = 1;                                  // the same with a lambda
//   orv::minimum_private::Minimum([](double s) { return (s - 0.25) * (s - 0.25); }, 5, t, w,
//                                 1e-6, 20);
//
// Common arguments: n, the number of grid samples of every one-dimensional search (an even n is
// raised by one); x, the start point, overwritten with the result; h, the half-width of the first
// search interval; tol, the tolerance on positions; maxIter, the iteration budget (for Minimum the
// number of parabolic steps, for the others the number of outer iterations, also passed on to
// every line search). Every minimiser returns the last objective value it computed.
//
// Nothing throws on numerical trouble (an exception thrown by the objective passes through).
// When the log is enabled a minimiser that gives up writes one entry, each ended by "\r\n":
// "minimum at left edge" / "minimum at right edge" (Minimum: the minimum stayed at an end of its
// interval until the grid step fell below tol), "minimum increased!!!" (Minimum2, Minimum3: a line
// search ended above the best value so far, the point is not moved), "WARNING: NO CONVERGENCE!"
// (Minimum2, Minimum3, Minimum3Grad: maxIter outer iterations without meeting a stopping test).
// The functions keep no state; the objective is called on the caller's thread only.
#ifndef ORV_GEOMETRY_MINIMIZE_H
#define ORV_GEOMETRY_MINIMIZE_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace orv {
namespace minimum_private {

// An optional base of objective classes. It has no data and no virtual operations. A class
// derived from it may pass its member functions cast to members of Minimizable
// (static_cast<double (Minimizable::*)(double)>(&MyObjective::F)) together with the object; a
// class need not derive from it at all to pass its own member functions.
class Minimizable {};

// The member-function forms of the four objectives, as members of Minimizable.
using Objective1 = double (Minimizable::*)(double);
using Objective2 = double (Minimizable::*)(DPoint const&);
using Objective3 = double (Minimizable::*)(DVector const&);
using Gradient3 = DVector (Minimizable::*)(DVector const&);

template <class Sig>
class FunctionRef;

// A non-owning reference to a callable object (lambda, function object, function pointer; a
// plain function is passed by its address): what the minimisers call. The callable must outlive
// the reference; passing a temporary as an argument of a minimiser is fine, since it lives until
// the call returns.
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              !std::is_function_v<std::remove_reference_t<F>> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : m_obj(const_cast<void*>(static_cast<void const*>(std::addressof(f)))),
        m_call(&Invoke<std::remove_reference_t<F>>) {}

  R operator()(Args... args) const { return m_call(m_obj, std::forward<Args>(args)...); }

 private:
  template <class F>
  static R Invoke(void* obj, Args... args) {
    return (*static_cast<F*>(obj))(std::forward<Args>(args)...);
  }

  void* m_obj;
  R (*m_call)(void*, Args...);
};

namespace detail {
template <class T>
struct SameType {
  using type = T;
};
// The object argument of the member-function forms: deduced from the member pointer only, so an
// object of a derived class binds to a member pointer of its base (Minimizable included).
template <class T>
using ObjectOf = typename SameType<T>::type;
}  // namespace detail

// One dimension. With n < 4 returns f(x) and changes nothing. Otherwise samples n points (odd)
// evenly over [x - h, x + h] and takes the lowest (the last of equal ones). A minimum at an end
// shrinks the interval to the first (last) grid cell and samples again, until the grid step is
// below tol: then it logs "minimum at left edge" ("minimum at right edge") and returns that
// value with x at the end. An inner minimum starts parabolic refinement through the minimum and
// its two neighbours: x becomes each parabola's vertex u and h the step |b - u|; it returns the
// value at u when it is exactly 0, when the step is below tol, or after maxIter + 1 steps (one
// step when maxIter <= 0). Stops also when the interval can no longer shrink (tol <= 0), so it
// never loops forever. An objective that gives no value at or below DBL_MAX on the first grid
// (NaN or +inf everywhere) leaves x and h unchanged and returns the value sampled at x.
ORV_API double Minimum(FunctionRef<double(double)> f, int n, double& x, double& h, double tol,
                       int maxIter);

// The plane: a direction-set search. Starts with the directions (0, 1), (1, 0) and the step h;
// each outer iteration runs Minimum along each direction from x (half-width the current step)
// and moves x when the line value is at or below the best so far (else logs "minimum
// increased!!!"). Returns as soon as a line value is below 1e-16 or the iteration's move is
// shorter than tol; then the step becomes 0.98 times itself or the move's length, whichever is
// larger, and the directions turn toward the move. With maxIter < 1 it logs "WARNING: NO
// CONVERGENCE!" and returns f(x). h is only read.
ORV_API double Minimum2(FunctionRef<double(DPoint const&)> f, int n, DPoint& x, double& h,
                        double tol, int maxIter);

// Space: the same direction-set search with the directions (0, 0, 1), (0, 1, 0), (1, 0, 0)
// at the start; after each iteration the last direction becomes the move's direction, the middle
// one is made orthogonal to it and the first completes the frame. A zero move keeps the
// directions. h is only read.
ORV_API double Minimum3(FunctionRef<double(DVector const&)> f, int n, DVector& x, double& h,
                        double tol, int maxIter);

// Space, conjugate gradients with the Polak-Ribiere update. Returns f(x) at once when the
// gradient at x is exactly zero. Every line search uses the fixed half-width h / |grad(x)|. It
// returns when two successive line values differ by less than tol relative to their size
// (2 |fr - fp| < tol (|fr| + |fp| + f(x0)); x is then not moved by that last search), or when
// the previous gradient is shorter than tol, or when the gradient at the new point is exactly
// zero; after maxIter iterations it logs "WARNING: NO CONVERGENCE!". With maxIter < 1 it logs
// that entry and returns f(x). h is only read.
ORV_API double Minimum3Grad(FunctionRef<double(DVector const&)> f,
                            FunctionRef<DVector(DVector const&)> grad, int n, DVector& x, double& h,
                            double tol, int maxIter);

// The member-function forms: the objective (and gradient) are member functions of obj's class
// (or of a base of it, such as Minimizable), const or not. Behaviour as above.
template <class C, class M>
double Minimum(detail::ObjectOf<C>& obj, M C::*f, int n, double& x, double& h, double tol,
               int maxIter) {
  return Minimum([&obj, f](double t) -> double { return (obj.*f)(t); }, n, x, h, tol, maxIter);
}

template <class C, class M>
double Minimum2(detail::ObjectOf<C>& obj, M C::*f, int n, DPoint& x, double& h, double tol,
                int maxIter) {
  return Minimum2([&obj, f](DPoint const& p) -> double { return (obj.*f)(p); }, n, x, h, tol,
                  maxIter);
}

template <class C, class M>
double Minimum3(detail::ObjectOf<C>& obj, M C::*f, int n, DVector& x, double& h, double tol,
                int maxIter) {
  return Minimum3([&obj, f](DVector const& p) -> double { return (obj.*f)(p); }, n, x, h, tol,
                  maxIter);
}

template <class C, class M, class G>
double Minimum3Grad(detail::ObjectOf<C>& obj, M C::*f, G C::*grad, int n, DVector& x, double& h,
                    double tol, int maxIter) {
  return Minimum3Grad([&obj, f](DVector const& p) -> double { return (obj.*f)(p); },
                      [&obj, grad](DVector const& p) -> DVector { return (obj.*grad)(p); }, n, x, h,
                      tol, maxIter);
}

}  // namespace minimum_private
}  // namespace orv

#endif  // ORV_GEOMETRY_MINIMIZE_H

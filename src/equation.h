// Regression core: plane records, the squared-error measure, the line fit
// by gradient descent, and the random draws behind the synthetic clouds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

// A point of the plane. Point arrays are passed as a pointer to the first
// point with a signed 32-bit count beside it; the functions below only read
// them and keep no pointer to them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef struct _point_t {  // the tag is part of the record's interface
  double x;                // abscissa
  double y;                // ordinate
} point_t;

// A vector of the plane, always passed and returned by value. A fitted line
// y = a*x + b is a vector_t with the slope a in x and the intercept b in y.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef struct _vector_t {  // the tag is part of the record's interface
  double x;
  double y;
} vector_t;

// Sum over the first nb_points points of the squared residual
// ((x * a) + b - y)^2, accumulated in array order. Not divided by the count,
// not halved, not square-rooted; 0.0 for a count of 0 or less.
double erreur_quadratique(double a, double b, const point_t *points,
                          int nb_points);

// The squared error continued over more points: returns res plus the squared
// residuals of the first nb_points points, each added as (residual^2) + the
// running sum, in array order. Continuing over array b what array a began
// gives, bit for bit, erreur_quadratique over a and b joined.
double cumuler_erreur(double a, double b, const point_t *points, int nb_points,
                      double res);

// The four sums the fit reads its points through.
typedef struct sommes_t {
  double A;  // sum of x * x
  double B;  // sum of x
  double C;  // sum of y * x
  double D;  // sum of y
} sommes_t;

// Adds the terms of the first N points to the running sums s, in array
// order, each update being (term) + (running sum). Continuing over array b
// what array a began gives, bit for bit, the sums of a and b joined.
sommes_t cumuler_sommes(sommes_t s, const point_t *points, int N);

// The descent of descente_gradient from sums already formed over N points.
vector_t descente_sommes(sommes_t s, int N);

// Fits y = a*x + b to the first N points by gradient descent on the squared
// error, starting from (2, 2) with the fixed learning rate 0.0015, and stops
// once a step is no longer than 1e-5. Returns the slope in x and the
// intercept in y. Converges when 0.0015 times the largest eigenvalue of
// [[sum x^2, sum x], [sum x, N]] is below 2; otherwise the estimate swings
// until it overflows and the result holds infinities or NaNs.
vector_t descente_gradient(const point_t *points, int N);

// (a.x * scalaire, a.y * scalaire)
vector_t produit_scalaire(double scalaire, vector_t a);
// (a.x * b.x, a.y * b.y)
vector_t produit_vecteur(vector_t a, vector_t b);
// (a.x + b.x, a.y + b.y)
vector_t addiction_vecteur(vector_t a, vector_t b);
// (a.x - b.x, a.y - b.y)
vector_t soustraction_vecteur(vector_t a, vector_t b);
// Euclidean length, without prior scaling: overflows to infinity once a
// component exceeds about 1.3e154 in magnitude.
double norme(vector_t a);

// Writes "x: %f\n" then "y: %f\n" to standard output.
void print_vector(vector_t vec);

// One of 0.0, 0.1, ..., 1.0 from one raw draw of rand().
double get_random_between_0_and_1();

// An integer in [min, max], both included, from one raw draw of rand(), by
// the plain remainder with no rejection of the generator's top values.
// Requires min <= max with (max + 1) - min representable as an int. Defined
// here so that the shuffle, which calls it tens of millions of times on a
// large cloud, pays for the draw and nothing else.
inline int get_random_int(int min, int max) {
  const int span = (max + 1) - min;
  return min + (std::rand() % span);
}

// Writes points 0 to N - 1 of the caller's array: point i has the abscissa
// (10 * i) / 30 in integer arithmetic (0, 0, 0, 1, 1, 1, ...) and that
// abscissa plus get_random_between_0_and_1() as ordinate. Takes exactly one
// draw per point, none for N <= 0. Requires 10 * (N - 1) to fit in an int.
// When `faits` is given, it follows how many points are written, for a
// display of progress on another thread.
void generate_points(point_t *points, int N,
                     std::atomic<std::size_t> *faits = nullptr);

class generateur_rand;

// The same cloud, drawn from `tirages` instead of rand(): point i takes the
// draw i of the stream that `tirages` gives, so the cloud is the one
// generate_points writes when rand() would give that stream. Drawn on up to
// `taches` threads, the calling one included; below 65536 points no thread
// is started. `faits` follows how many points are written.
void generate_points(point_t *points, int N, const generateur_rand &tirages,
                     int taches, std::atomic<std::size_t> *faits = nullptr);

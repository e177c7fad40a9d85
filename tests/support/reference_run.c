/* An independent, deliberately plain C rendering of one run of the
   experiment, written straight from the description of the run: calloc'd
   arrays, an int table for the shuffle, a scratch copy, printf. The program
   tests compare the product's report and files with this one's, byte for
   byte, under the same clock second. Counts outside 0..33 or so are not its
   concern; the tests only give it in-range words. With REFERENCE_GROUPS set
   in the environment it also writes ../groupes.vec: the group of each point
   of the cloud, from the slot the shuffle drew it into. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  double x, y;
} pt;

static double err(double a, double b, const pt *p, int n) {
  double res = 0.0;
  for (int i = 0; i < n; i++) {
    double t = ((p[i].x * a) + b) - p[i].y;
    res = (t * t) + res;
  }
  return res;
}

static pt fit(const pt *p, int n) {
  double A = 0, B = 0, C = 0, D = 0;
  for (int i = 0; i < n; i++) {
    A = (p[i].x * p[i].x) + A;
    B = p[i].x + B;
    C = (p[i].y * p[i].x) + C;
    D = p[i].y + D;
  }
  pt vold = {1.0, 1.0}, vnew = {2.0, 2.0};
  for (;;) {
    double dx = vnew.x - vold.x, dy = vnew.y - vold.y;
    if (!(sqrt((dx * dx) + (dy * dy)) > 1e-5)) break;
    vold = vnew;
    double cx = ((vold.x * A) + (vold.y * B)) - C;
    double cy = ((vold.x * B) + ((double)n * vold.y)) - D;
    vnew.x = vold.x - (cx * 0.0015);
    vnew.y = vold.y - (cy * 0.0015);
  }
  return vnew;
}

static int draw_int(int min, int max) {
  return min + rand() % ((max + 1) - min);
}

static void write_vec(const char *path, const double *v, uint32_t n) {
  FILE *f = fopen(path, "wb");
  if (f == NULL) {
    perror(path);
    exit(1);
  }
  unsigned char header[6];
  uint32_t one = 1;
  header[0] = *(unsigned char *)&one == 1;
  header[1] = 8;
  memcpy(header + 2, &n, 4);
  fwrite(header, 6, 1, f);
  fwrite(v, 8, n, f);
  fclose(f);
}

int main(int argc, char **argv) {
  static const double dy[30] = {0.6, 1.0, 0.6, 1.2,  1.1, 1.4, 2.0, 2.6,
                                2.3, 3.1, 3.8, 3.7,  4.5, 4.3, 4.7, 5.4,
                                5.9, 6.0, 6.2, 6.0,  7.0, 7.8, 7.5, 7.0,
                                8.4, 8.6, 8.0, 10.0, 9.3, 10.0};
  srand((unsigned)time(NULL));
  int n = 30;
  /* The count word is read by atoi, as the run reads it. */
  if (argc > 1) n = atoi(argv[1]); /* NOLINT(cert-err34-c) */
  while (n % 3 != 0) n--;
  pt *cloud = calloc((size_t)(n > 0 ? n : 1), sizeof(pt));
  for (int i = 0; i < n; i++) {
    if (argc > 1) {
      cloud[i].x = (double)((10 * i) / 30);
      cloud[i].y = cloud[i].x + (double)(rand() % 11) / 10.0;
    } else {
      cloud[i].x = (double)(i / 3);
      cloud[i].y = dy[i];
    }
  }

  int *idx = calloc((size_t)(n > 0 ? n : 1), sizeof(int));
  pt *tmp = calloc((size_t)(n > 0 ? n : 1), sizeof(pt));
  double *grp = calloc((size_t)(n > 0 ? n : 1), sizeof(double));
  int c = n / 3;
  for (int k = 0; k < n; k++) idx[k] = k;
  for (int i = 0; i < n; i++) {
    int j = draw_int(0, n - 1);
    while (idx[j] == -1) j = draw_int(0, n - 1);
    idx[j] = -1;
    tmp[i] = cloud[j];
    grp[j] = (double)(i / c);
  }
  pt *g[3], *pair[3];
  for (int k = 0; k < 3; k++) g[k] = tmp + (ptrdiff_t)k * c;
  static const int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
  for (int k = 0; k < 3; k++) {
    pair[k] = calloc((size_t)(2 * c > 0 ? 2 * c : 1), sizeof(pt));
    memcpy(pair[k], g[pa[k]], sizeof(pt) * (size_t)c);
    memcpy(pair[k] + c, g[pb[k]], sizeof(pt) * (size_t)c);
  }

  pt whole = fit(cloud, n), dp[3], dg[3];
  for (int k = 0; k < 3; k++) dp[k] = fit(pair[k], 2 * c);
  for (int k = 0; k < 3; k++) dg[k] = fit(g[k], c);

  static const char *pname[3] = {"0-1", "0-2", "1-2"};
  float ep[3], eg[3];
  printf("----- Calcul des gradients -----\n");
  printf("Gradient nuage complet: %f; %f       Erreur quadratique: %f\n",
         whole.x, whole.y, err(whole.x, whole.y, cloud, n));
  for (int k = 0; k < 3; k++) {
    ep[k] = (float)err(dp[k].x, dp[k].y, pair[k], 2 * c);
    printf("Gradient groupe %s:    %f; %f       Erreur quadratique: %f\n",
           pname[k], dp[k].x, dp[k].y, (double)ep[k]);
  }
  printf("\n");
  for (int k = 0; k < 3; k++) {
    eg[k] = (float)err(dg[k].x, dg[k].y, g[k], c);
    printf("Gradient groupe G%d: %f; %f       Erreur quadratique: %f\n", k,
           dg[k].x, dg[k].y, (double)eg[k]);
  }
  printf(
      "\n----- Calcul des diff\xc3\xa9rence gradients en fonction des "
      "groupes -----\n");
  for (int k = 0; k < 3; k++) {
    int left = 2 - k;
    printf("Diff\xc3\xa9rence gradient G%d ET groupe %s: %f; %f \n", left,
           pname[k], dg[left].x - dp[k].x, dg[left].y - dp[k].y);
  }
  printf(
      "\n----- Calcul des diff\xc3\xa9rence des erreurs quadratique "
      "-----\n");
  for (int k = 0; k < 3; k++) {
    int left = 2 - k;
    printf("Diff\xc3\xa9rence erreurs quadratique G%d ET groupe %s: %f \n",
           left, pname[k], (double)fabsf(eg[left] - ep[k]));
  }

  double *xs = calloc((size_t)(n > 0 ? n : 1), sizeof(double));
  double *ys = calloc((size_t)(n > 0 ? n : 1), sizeof(double));
  for (int i = 0; i < n; i++) {
    xs[i] = cloud[i].x;
    ys[i] = cloud[i].y;
  }
  write_vec("../points_X.vec", xs, (uint32_t)n);
  write_vec("../points_Y.vec", ys, (uint32_t)n);
  write_vec("../droite_nuage_complet_A.vec", &whole.x, 1);
  write_vec("../droite_nuage_complet_B.vec", &whole.y, 1);
  static const char *fname[3] = {"0_1", "0_2", "1_2"};
  for (int k = 0; k < 3; k++) {
    char path[64];
    snprintf(path, sizeof path, "../droite_nuage_%s_A.vec", fname[k]);
    write_vec(path, &dp[k].x, 1);
    snprintf(path, sizeof path, "../droite_nuage_%s_B.vec", fname[k]);
    write_vec(path, &dp[k].y, 1);
  }
  if (getenv("REFERENCE_GROUPS") != NULL) {
    write_vec("../groupes.vec", grp, (uint32_t)n);
  }
  free(grp);
  free(xs);
  free(ys);
  free(cloud);
  free(idx);
  free(tmp);
  for (int k = 0; k < 3; k++) free(pair[k]);
  return 0;
}

/* A Lumo Factor host in plain C11, with no Arrow library.
 *
 * The host speaks to the library through Arrow's C data and C stream
 * interfaces, which are only a few plain structs (declared by lumo_factor.h).
 * This program:
 *   1. builds a small panel (3 instruments x 4 dates, columns dt, symbol,
 *      close) as an Arrow C stream by hand, one record batch per date;
 *   2. loads it into an engine with lf_load_data;
 *   3. computes two factors with lf_compute_factors and prints the result
 *      stream, batch by batch;
 *   4. sends a formula with a syntax error and prints the status code and
 *      the engine's last error text;
 *   5. releases every stream and disposes the engine.
 *
 * Build against an installed library folder DIR:
 *   cc -std=c11 -I DIR/include c_host.c -L DIR/lib -llumo_factor -Wl,-rpath,DIR/lib
 */
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumo_factor.h"

/* ---------------------------------------------------------------------------
 * The panel. Row r of batch d is instrument r on date d.
 * ------------------------------------------------------------------------- */

enum { kDateCount = 4, kInstrumentCount = 3, kColumnCount = 3 };

static const char* const kDates[kDateCount] = {"2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05"};
static const char* const kInstruments[kInstrumentCount] = {"AAA", "BBB", "CCC"};
static const double kClose[kDateCount][kInstrumentCount] = {
    {10.0, 20.0, 5.0},
    {11.0, 19.0, 5.5},
    {12.0, 19.0, 6.0},
    {12.0, 21.0, 5.4},
};

/* ---------------------------------------------------------------------------
 * Producing the input stream.
 *
 * Every struct handed to the library carries a release callback that frees
 * what the struct owns and then sets `release` to NULL, which marks it as
 * released. A child (a column, or a column's schema) owns its own memory, so
 * that a consumer may move it out of its parent and release it on its own.
 * ------------------------------------------------------------------------- */

/* The schema: a struct ("+s") of three fields. Formats and names are string
 * literals, so a field owns nothing and its release only marks it released. */
static void release_field_schema(struct ArrowSchema* field) { field->release = NULL; }

static void release_panel_schema(struct ArrowSchema* schema) {
  for (int64_t i = 0; i < schema->n_children; ++i) {
    struct ArrowSchema* field = schema->children[i];
    if (field->release != NULL) {
      field->release(field);
    }
    free(field);
  }
  free(schema->children);
  schema->release = NULL;
}

static int make_panel_schema(struct ArrowSchema* out) {
  static const char* const names[kColumnCount] = {"dt", "symbol", "close"};
  static const char* const formats[kColumnCount] = {"u", "u", "g"}; /* utf8, utf8, float64 */

  struct ArrowSchema** fields = calloc(kColumnCount, sizeof *fields);
  if (fields == NULL) {
    return ENOMEM;
  }
  for (int i = 0; i < kColumnCount; ++i) {
    fields[i] = malloc(sizeof *fields[i]);
    if (fields[i] == NULL) {
      for (int j = 0; j < i; ++j) {
        free(fields[j]);
      }
      free(fields);
      return ENOMEM;
    }
    *fields[i] = (struct ArrowSchema){
        .format = formats[i],
        .name = names[i],
        .flags = 0, /* not nullable: this producer never sends a null */
        .release = release_field_schema,
    };
  }
  *out = (struct ArrowSchema){
      .format = "+s",
      .name = "",
      .n_children = kColumnCount,
      .children = fields,
      .release = release_panel_schema,
  };
  return 0;
}

/* One column of one batch: the buffer pointer array and the buffers it
 * points to, freed together. A utf8 column has three buffers (validity,
 * int32 offsets, characters), a float64 column two (validity, values). A
 * NULL validity buffer means "no nulls". */
struct Column {
  const void* buffers[3];
  int32_t* offsets;
  char* chars;
  double* values;
};

static void release_column(struct ArrowArray* array) {
  struct Column* column = array->private_data;
  free(column->offsets);
  free(column->chars);
  free(column->values);
  free(column);
  array->release = NULL;
}

/* A utf8 column of `count` texts: text i is chars[offsets[i] .. offsets[i+1]). */
static int make_utf8_column(const char* const* texts, int32_t count, struct ArrowArray* out) {
  struct Column* column = calloc(1, sizeof *column);
  if (column == NULL) {
    return ENOMEM;
  }
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += strlen(texts[i]);
  }
  column->offsets = malloc((size_t)(count + 1) * sizeof *column->offsets);
  column->chars = malloc(total > 0 ? total : 1);
  if (column->offsets == NULL || column->chars == NULL) {
    free(column->offsets);
    free(column->chars);
    free(column);
    return ENOMEM;
  }
  int32_t position = 0;
  for (int32_t i = 0; i < count; ++i) {
    size_t length = strlen(texts[i]);
    column->offsets[i] = position;
    memcpy(column->chars + position, texts[i], length);
    position += (int32_t)length;
  }
  column->offsets[count] = position;
  column->buffers[0] = NULL;
  column->buffers[1] = column->offsets;
  column->buffers[2] = column->chars;
  *out = (struct ArrowArray){
      .length = count,
      .null_count = 0,
      .n_buffers = 3,
      .buffers = column->buffers,
      .release = release_column,
      .private_data = column,
  };
  return 0;
}

static int make_float64_column(const double* values, int32_t count, struct ArrowArray* out) {
  struct Column* column = calloc(1, sizeof *column);
  if (column == NULL) {
    return ENOMEM;
  }
  column->values = malloc((size_t)count * sizeof *column->values);
  if (column->values == NULL) {
    free(column);
    return ENOMEM;
  }
  memcpy(column->values, values, (size_t)count * sizeof *column->values);
  column->buffers[0] = NULL;
  column->buffers[1] = column->values;
  *out = (struct ArrowArray){
      .length = count,
      .null_count = 0,
      .n_buffers = 2,
      .buffers = column->buffers,
      .release = release_column,
      .private_data = column,
  };
  return 0;
}

/* A record batch is a struct array: one (absent) validity buffer and one
 * child array per column. */
struct Batch {
  const void* buffers[1];
  struct ArrowArray* children[kColumnCount];
};

static void free_batch(struct Batch* batch) {
  for (int i = 0; i < kColumnCount; ++i) {
    struct ArrowArray* column = batch->children[i];
    if (column != NULL && column->release != NULL) {
      column->release(column);
    }
    free(column);
  }
  free(batch);
}

static void release_batch(struct ArrowArray* array) {
  free_batch(array->private_data);
  array->release = NULL;
}

static int make_date_batch(int date, struct ArrowArray* out) {
  const char* dates[kInstrumentCount];
  for (int i = 0; i < kInstrumentCount; ++i) {
    dates[i] = kDates[date];
  }
  struct Batch* batch = calloc(1, sizeof *batch);
  if (batch == NULL) {
    return ENOMEM;
  }
  int status = 0;
  for (int i = 0; i < kColumnCount && status == 0; ++i) {
    batch->children[i] = calloc(1, sizeof *batch->children[i]);
    if (batch->children[i] == NULL) {
      status = ENOMEM;
    }
  }
  if (status == 0) {
    status = make_utf8_column(dates, kInstrumentCount, batch->children[0]);
  }
  if (status == 0) {
    status = make_utf8_column(kInstruments, kInstrumentCount, batch->children[1]);
  }
  if (status == 0) {
    status = make_float64_column(kClose[date], kInstrumentCount, batch->children[2]);
  }
  if (status != 0) {
    free_batch(batch); /* a column not made yet has no release and is only freed */
    return status;
  }
  *out = (struct ArrowArray){
      .length = kInstrumentCount,
      .null_count = 0,
      .n_buffers = 1,
      .n_children = kColumnCount,
      .buffers = batch->buffers,
      .children = batch->children,
      .release = release_batch,
      .private_data = batch,
  };
  return 0;
}

/* The stream hands out one batch per date, then reports its end by an array
 * whose `release` is NULL. */
struct PanelStream {
  int next_date;
  const char* last_error;
};

static int panel_get_schema(struct ArrowArrayStream* stream, struct ArrowSchema* out) {
  struct PanelStream* panel = stream->private_data;
  int status = make_panel_schema(out);
  panel->last_error = status == 0 ? NULL : "out of memory";
  return status;
}

static int panel_get_next(struct ArrowArrayStream* stream, struct ArrowArray* out) {
  struct PanelStream* panel = stream->private_data;
  if (panel->next_date == kDateCount) {
    out->release = NULL;
    return 0;
  }
  int status = make_date_batch(panel->next_date, out);
  if (status != 0) {
    panel->last_error = "out of memory";
    return status;
  }
  ++panel->next_date;
  return 0;
}

static const char* panel_get_last_error(struct ArrowArrayStream* stream) {
  return ((struct PanelStream*)stream->private_data)->last_error;
}

static void panel_release(struct ArrowArrayStream* stream) {
  free(stream->private_data);
  stream->release = NULL;
}

static int make_panel_stream(struct ArrowArrayStream* out) {
  struct PanelStream* panel = calloc(1, sizeof *panel);
  if (panel == NULL) {
    return ENOMEM;
  }
  *out = (struct ArrowArrayStream){
      .get_schema = panel_get_schema,
      .get_next = panel_get_next,
      .get_last_error = panel_get_last_error,
      .release = panel_release,
      .private_data = panel,
  };
  return 0;
}

/* ---------------------------------------------------------------------------
 * Consuming a result stream.
 *
 * A factor result has a utf8 date column, a utf8 instrument column and one
 * float64 column per factor. Cell i of a column of a batch sits at index
 * batch.offset + column.offset + i of the column's buffers.
 * ------------------------------------------------------------------------- */

static int is_valid(const struct ArrowArray* column, int64_t index) {
  const uint8_t* validity = column->buffers[0];
  return validity == NULL || ((validity[index / 8] >> (index % 8)) & 1);
}

static void print_cell(const struct ArrowSchema* field, const struct ArrowArray* column, int64_t index) {
  int is_number = strcmp(field->format, "g") == 0;
  if (!is_valid(column, index)) {
    printf(is_number ? "  %12s" : "  %-19s", "null");
  } else if (is_number) {
    double value = ((const double*)column->buffers[1])[index];
    /* NaN is a value in a factor column (no result on that row), not a null. */
    if (isnan(value)) {
      printf("  %12s", "NaN");
    } else {
      printf("  %12.6f", value);
    }
  } else if (strcmp(field->format, "u") == 0) {
    const int32_t* offsets = column->buffers[1];
    const char* chars = column->buffers[2];
    int length = (int)(offsets[index + 1] - offsets[index]);
    printf("  %-19.*s", length, chars + offsets[index]);
  } else {
    printf("  (format %s)", field->format);
  }
}

/* Prints every batch of the stream; returns 0, or the stream's error code. */
static int print_result(struct ArrowArrayStream* stream) {
  struct ArrowSchema schema;
  int status = stream->get_schema(stream, &schema);
  if (status != 0) {
    printf("get_schema failed: %s\n", stream->get_last_error(stream));
    return status;
  }
  for (int64_t f = 0; f < schema.n_children; ++f) {
    const struct ArrowSchema* field = schema.children[f];
    printf(strcmp(field->format, "g") == 0 ? "  %12s" : "  %-19s", field->name);
  }
  printf("\n");

  for (;;) {
    struct ArrowArray batch;
    status = stream->get_next(stream, &batch);
    if (status != 0) {
      printf("get_next failed: %s\n", stream->get_last_error(stream));
      break;
    }
    if (batch.release == NULL) {
      break; /* end of stream */
    }
    for (int64_t row = 0; row < batch.length; ++row) {
      for (int64_t f = 0; f < batch.n_children; ++f) {
        const struct ArrowArray* column = batch.children[f];
        print_cell(schema.children[f], column, batch.offset + column->offset + row);
      }
      printf("\n");
    }
    batch.release(&batch);
  }
  schema.release(&schema);
  return status;
}

/* ---------------------------------------------------------------------------
 * The host.
 * ------------------------------------------------------------------------- */

static void print_failure(int64_t engine, const char* what, int32_t status) {
  const char* message = lf_get_last_error(engine);
  printf("%s failed with status %d: %s\n", what, (int)status, message != NULL ? message : "(unknown engine)");
}

/* Loads the panel. The library takes the stream over once it has read its
 * schema (and then sets our `release` to NULL); until then the stream is
 * still ours, so a `release` left set is ours to call. */
static int load_panel(int64_t engine) {
  struct ArrowArrayStream input;
  if (make_panel_stream(&input) != 0) {
    printf("out of memory\n");
    return 1;
  }
  int32_t status = lf_load_data(engine, &input, "{\"dateColumn\": \"dt\", \"instrumentColumn\": \"symbol\"}");
  if (input.release != NULL) {
    input.release(&input);
  }
  if (status != 0) {
    print_failure(engine, "lf_load_data", status);
    return 1;
  }
  printf("Loaded %d instruments x %d dates.\n\n", kInstrumentCount, kDateCount);
  return 0;
}

/* Two factors: the one-day return, and the mean close over 3 rows (which has
 * a value from the first row on, over the rows there are so far). Rows come
 * back ordered by instrument, then by date. The result stream is ours until
 * we hand it to lf_release_array_stream. */
static int compute_two_factors(int64_t engine) {
  struct ArrowArrayStream* result = NULL;
  int32_t status = lf_compute_factors(engine,
                                      "{\"factors\": [\"$close / Ref($close, 1) - 1\", \"Mean($close, 3)\"],"
                                      " \"factorNames\": [\"ret_1d\", \"ma_3\"]}",
                                      &result);
  if (status != 0) {
    print_failure(engine, "lf_compute_factors", status);
    return 1;
  }
  int read_status = print_result(result);
  lf_release_array_stream(result);
  return read_status == 0 ? 0 : 1;
}

/* A failed request returns a non-zero status, writes NULL to the result and
 * leaves its text in the engine's last error (until the engine's next call). */
static int show_an_error(int64_t engine) {
  struct ArrowArrayStream* result = NULL;
  int32_t status = lf_compute_factors(engine, "{\"factors\": [\"Mean($close, 3\"]}", &result);
  if (status == 0) {
    lf_release_array_stream(result);
    printf("the malformed formula was accepted\n");
    return 1;
  }
  print_failure(engine, "lf_compute_factors", status);
  return result == NULL ? 0 : 1;
}

int main(void) {
  if (lf_get_abi_version() != 3) {
    fprintf(stderr, "this host was written for ABI 3, the library has ABI %d\n", (int)lf_get_abi_version());
    return 1;
  }
  printf("%s (ABI %d)\n", lf_get_build_info(), (int)lf_get_abi_version());

  int64_t engine = lf_create_engine();
  int failed = load_panel(engine) || compute_two_factors(engine);
  if (!failed) {
    printf("\n");
    failed = show_an_error(engine);
  }
  lf_dispose_engine(engine);
  return failed;
}

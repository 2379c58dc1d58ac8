/* SPDX-License-Identifier: BSD-3-Clause */
/* crcpop for Python: libcrcpop's CRC-32C and population count over any object with the buffer
 * protocol, read in place. A drop-in for python3-crc32c's crc32c module (crc32c, crc32,
 * hardware_based, big_endian), with crc32c_combine, crc32c_zeros, popcount and the kernels' ids. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

#include <crcpop/crcpop.h>

/* From this many bytes on, a call lets other threads run while the kernel works: below it the
 * kernel takes less time than handing the interpreter over and back. */
#define GIL_RELEASE_BYTES (64 * 1024)

/* The buffer's bytes, in place; a clear error where they are not one range. */
static int get_bytes(PyObject *obj, Py_buffer *view, const char *function) {
    /* PyBUF_SIMPLE asks for plain contiguous bytes without shape or strides. On success the view
       holds the exporter's memory until PyBuffer_Release, so every caller must release it; on
       failure there is nothing to release. */
    if (PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) == 0) return 0;
    /* Only these two exceptions are reworded, since exporters differ in which one they raise for
       memory that is not contiguous. Others, such as the TypeError for an object without the
       buffer protocol, go to the caller unchanged. */
    if (PyErr_ExceptionMatches(PyExc_BufferError) || PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_BufferError,
                     "crcpop.%s: the %.200s's memory is not one contiguous range (a strided view?); "
                     "pass a contiguous copy, e.g. bytes(data)",
                     function, Py_TYPE(obj)->tp_name);
    }
    return -1;
}

/* A CRC value as python3-crc32c takes it: any int, taken modulo 2^32. */
static int crc_value(PyObject *obj, uint32_t *crc) {
    /* Takes ints and objects with __index__, but refuses floats and strings with a TypeError. It
       returns a new reference, dropped as soon as the C value is out. */
    PyObject *number = PyNumber_Index(obj);
    if (number == NULL) return -1;
    /* The mask conversion wraps modulo 2^64 instead of raising, and the cast below keeps the low
       32 bits: -1 becomes 0xFFFFFFFF and 2^32 + 5 becomes 5. */
    const unsigned long long v = PyLong_AsUnsignedLongLongMask(number);
    Py_DECREF(number);
    /* All ones is both the error return and the proper result for -1, so only a pending exception
       tells them apart. */
    if (v == (unsigned long long)-1 && PyErr_Occurred()) return -1;
    *crc = (uint32_t)v;
    return 0;
}

/* A CRC-32C, 0 to 2^32 - 1, for the functions python3-crc32c does not have. */
static int crc_exact(PyObject *obj, const char *name, uint32_t *crc) {
    PyObject *number = PyNumber_Index(obj);
    if (number == NULL) return -1;
    /* Unlike the mask form in crc_value, this raises OverflowError for a negative int or one above
       64 bits. */
    const unsigned long long v = PyLong_AsUnsignedLongLong(number);
    Py_DECREF(number);
    /* Two cases share one message: the conversion failed (-1, 2^64), or it worked but the value
       needs more than 32 bits (2^32). In the second no exception is pending and PyErr_Clear does
       nothing. */
    if (PyErr_Occurred() || v > 0xFFFFFFFFull) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s must be a CRC-32C, from 0 to 0xFFFFFFFF", name);
        return -1;
    }
    *crc = (uint32_t)v;
    return 0;
}

/* A byte count, 0 to 2^64 - 1. */
static int byte_count(PyObject *obj, const char *name, uint64_t *n) {
    PyObject *number = PyNumber_Index(obj);
    if (number == NULL) return -1;
    const unsigned long long v = PyLong_AsUnsignedLongLong(number);
    Py_DECREF(number);
    /* The pending exception alone decides, because 2^64 - 1 is a valid count that equals the error
       return. */
    if (PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s must be a byte count, from 0 to 2**64 - 1", name);
        return -1;
    }
    *n = v;
    return 0;
}

/* The arguments of a vectorcall by position and by keyword into out[0..count), names[i] naming
 * out[i]; the first `required` must be given. */
static int parse(const char *function, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                 const char *const *names, Py_ssize_t count, Py_ssize_t required, PyObject **out) {
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function, count, nargs);
        return -1;
    }
    /* Positional arguments come first in args and NULL marks a name not given yet. The references
       are borrowed from the caller, so out is never released. */
    for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? args[i] : NULL;
    const Py_ssize_t nkw = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
        if (i == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            return -1;
        }
        if (out[i] != NULL) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[i]);
            return -1;
        }
        /* Keyword values follow the positional ones in args, in the order of kwnames. For
           crc32c(b"ab", value=7), nargs is 1 and k is 0, so args[1], the 7, goes to out[1]. */
        out[i] = args[nargs + k];
    }
    /* Optional names may stay NULL here, and the caller must test for that before using them. */
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (out[i] == NULL) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function, names[i]);
            return -1;
        }
    }
    return 0;
}

static const char *const data_value[] = {"data", "value"};

/* The shared body of crc32c and crc32; function serves only the error messages. The value is
   converted before the buffer is taken, so a bad value can return without a release. */
static PyObject *extend(const char *function, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *arg[2];
    if (parse(function, args, nargs, kwnames, data_value, 2, 1, arg) < 0) return NULL;
    uint32_t crc = 0;
    if (arg[1] != NULL && crc_value(arg[1], &crc) < 0) return NULL;
    Py_buffer view;
    if (get_bytes(arg[0], &view, function) < 0) return NULL;
    const size_t n = (size_t)view.len;
    /* The kernel works on view.buf and plain C values and touches no Python object, which is what
       permits running it without the GIL. A range of exactly 65536 bytes already takes this
       branch. */
    if (n >= GIL_RELEASE_BYTES) {
        Py_BEGIN_ALLOW_THREADS crc = crcpop_crc32c_extend(crc, view.buf, n);
        Py_END_ALLOW_THREADS
    } else {
        crc = crcpop_crc32c_extend(crc, view.buf, n);
    }
    /* Releasing the view calls into Python, so it must come after the GIL is held again. */
    PyBuffer_Release(&view);
    return PyLong_FromUnsignedLong(crc);
}

static PyObject *py_crc32c(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    return extend("crc32c", args, nargs, kwnames);
}

static PyObject *py_crc32(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    /* A warning filter may turn the warning into an exception; the result is then negative and the
       call must return NULL without computing anything. */
    if (PyErr_WarnEx(PyExc_DeprecationWarning, "crcpop.crc32 is crcpop.crc32c under its old name: use crc32c", 1) < 0) {
        return NULL;
    }
    return extend("crc32", args, nargs, kwnames);
}

static PyObject *py_popcount(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    static const char *const names[] = {"data"};
    PyObject *data;
    if (parse("popcount", args, nargs, kwnames, names, 1, 1, &data) < 0) return NULL;
    Py_buffer view;
    if (get_bytes(data, &view, "popcount") < 0) return NULL;
    const size_t n = (size_t)view.len;
    uint64_t bits;
    if (n >= GIL_RELEASE_BYTES) {
        Py_BEGIN_ALLOW_THREADS bits = crcpop_popcount(view.buf, n);
        Py_END_ALLOW_THREADS
    } else {
        bits = crcpop_popcount(view.buf, n);
    }
    PyBuffer_Release(&view);
    /* The count can reach 8 * n and so outgrow 32 bits: 2^29 bytes of 0xFF hold 2^32 set bits. */
    return PyLong_FromUnsignedLongLong(bits);
}

static PyObject *py_crc32c_combine(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    static const char *const names[] = {"crc_a", "crc_b", "len_b"};
    PyObject *arg[3];
    uint32_t a, b;
    uint64_t len_b;
    /* The order matters: arg is filled only once parse succeeds, and with all three names required
       no entry is NULL after that. The first failure stops the chain with its own exception set. */
    if (parse("crc32c_combine", args, nargs, kwnames, names, 3, 3, arg) < 0 || crc_exact(arg[0], "crc_a", &a) < 0 ||
        crc_exact(arg[1], "crc_b", &b) < 0 || byte_count(arg[2], "len_b", &len_b) < 0) {
        return NULL;
    }
    return PyLong_FromUnsignedLong(crcpop_crc32c_combine(a, b, len_b));
}

static PyObject *py_crc32c_zeros(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    /* Both arguments are required, and value is checked by crc_exact: -1 is a ValueError here,
       while crc32c takes it as 0xFFFFFFFF. */
    static const char *const names[] = {"value", "n"};
    PyObject *arg[2];
    uint32_t crc;
    uint64_t n;
    if (parse("crc32c_zeros", args, nargs, kwnames, names, 2, 2, arg) < 0 || crc_exact(arg[0], "value", &crc) < 0 ||
        byte_count(arg[1], "n", &n) < 0) {
        return NULL;
    }
    /* A run longer than a size_t goes through the combine, as the C++ crc32c_zeros does. */
    if (n > SIZE_MAX) return PyLong_FromUnsignedLong(crcpop_crc32c_combine(~crc, 0xFFFFFFFFu, n));
    return PyLong_FromUnsignedLong(crcpop_crc32c_zeros(crc, (size_t)n));
}

static PyObject *kernel_of(const char *function, const char *(*kernel)(size_t), PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
    static const char *const names[] = {"n"};
    PyObject *arg;
    uint64_t n;
    if (parse(function, args, nargs, kwnames, names, 1, 1, &arg) < 0 || byte_count(arg, "n", &n) < 0) return NULL;
    /* Clamped rather than cast, since with a 32-bit size_t a count of 2^32 would wrap to 0 and
       name the kernel for an empty range. */
    return PyUnicode_FromString(kernel(n > SIZE_MAX ? SIZE_MAX : (size_t)n));
}

static PyObject *py_crc32c_kernel(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    return kernel_of("crc32c_kernel", crcpop_crc32c_kernel, args, nargs, kwnames);
}

static PyObject *py_popcount_kernel(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)module;
    return kernel_of("popcount_kernel", crcpop_popcount_kernel, args, nargs, kwnames);
}

/* Expands to two initialisers of a PyMethodDef, the function and its flags. The flags must match
   the four-parameter signature of the functions above; the cast by way of void (*)(void) hides
   that signature from the compiler. */
#define FASTCALL(f) (PyCFunction)(void (*)(void))(f), METH_FASTCALL | METH_KEYWORDS

/* CPython reads the part of each docstring before "--" as the signature that inspect.signature
   shows, so it has to be kept in step with the names given to parse. */
static PyMethodDef methods[] = {
    {"crc32c", FASTCALL(py_crc32c),
     "crc32c(data, value=0)\n--\n\nThe CRC-32C of what came before, whose CRC-32C is value, followed by the bytes of "
     "data (any object with the buffer protocol, read in place): with value 0 the bytes' own CRC-32C."},
    {"crc32", FASTCALL(py_crc32), "crc32(data, value=0)\n--\n\ncrc32c under its old name (deprecated)."},
    {"crc32c_combine", FASTCALL(py_crc32c_combine),
     "crc32c_combine(crc_a, crc_b, len_b)\n--\n\nThe CRC-32C of A followed by B, from the CRC-32Cs of A and B and "
     "the length of B in bytes; reads no data."},
    {"crc32c_zeros", FASTCALL(py_crc32c_zeros),
     "crc32c_zeros(value, n)\n--\n\nThe CRC-32C of what came before, whose CRC-32C is value, followed by n zero "
     "bytes, without them."},
    {"popcount", FASTCALL(py_popcount),
     "popcount(data)\n--\n\nThe number of set bits in the bytes of data (any object with the buffer protocol)."},
    {"crc32c_kernel", FASTCALL(py_crc32c_kernel),
     "crc32c_kernel(n)\n--\n\nThe id of the kernel that takes the CRC-32C of n bytes, e.g. 'crc32c_hw_3way'."},
    {"popcount_kernel", FASTCALL(py_popcount_kernel),
     "popcount_kernel(n)\n--\n\nThe id of the kernel that counts the set bits of n bytes."},
    {NULL, NULL, 0, NULL},
};

static int exec_module(PyObject *module) {
    const uint16_t one = 1;
    unsigned char first;
    /* Copies the byte at the lowest address: 1 on a little-endian machine, 0 on a big-endian one. */
    memcpy(&first, &one, 1);
    /* The library's one table-driven kernel is the one it serves where the processor has no CRC
     * instruction: any other kernel at a large size means the hardware does the work. */
    const int hardware = strstr(crcpop_crc32c_kernel((size_t)1 << 20), "slicing") == NULL;
    if (PyModule_AddStringConstant(module, "__version__", crcpop_version()) < 0 ||
        PyModule_AddObject(module, "hardware_based", Py_NewRef(hardware ? Py_True : Py_False)) < 0 ||
        PyModule_AddIntConstant(module, "big_endian", first == 0) < 0) {
        return -1;
    }
    return 0;
}

/* The import machinery creates the module from the definition, then runs exec_module on it; a -1
   from there makes the import fail. */
static PyModuleDef_Slot slots[] = {{Py_mod_exec, exec_module}, {0, NULL}};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    .m_name = "crcpop._crcpop",
    .m_doc = "libcrcpop's CRC-32C and population count over buffers, read in place.",
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
};

/* Returns the definition, not a finished module. The name after PyInit_ must match the last part
   of the module's name, or the import does not find it. */
PyMODINIT_FUNC PyInit__crcpop(void) { return PyModuleDef_Init(&definition); }

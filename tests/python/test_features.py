"""detect() and KdTree: shapes and dtypes, the search against a brute-force one, and the
bad-input table of the tree."""

import numpy
import pytest

import harrissift
from conftest import SCENE, TRAINING


def test_features_are_arrays_of_one_length():
    features = harrissift.detect(SCENE)
    count = len(features)
    assert count > 1000
    for name, shape in (("points", (count, 2)), ("scales", (count,)), ("angles", (count,)),
                        ("descriptors", (count, 128))):
        array = getattr(features, name)
        assert array.dtype == numpy.float32, name
        assert array.shape == shape, name
    assert features.scales.max() == 1.0
    assert 0.0 <= features.angles.min() and features.angles.max() <= 360.0


def test_features_do_not_depend_on_threads_or_the_way_the_picture_comes():
    scene = harrissift.read_picture(SCENE)
    reference = harrissift.detect(scene, threads=1)
    for other in (harrissift.detect(scene, threads=4), harrissift.detect(SCENE),
                  harrissift.detect(numpy.ascontiguousarray(scene[..., ::-1]), bgr=True)):
        for name in ("points", "scales", "angles", "descriptors"):
            numpy.testing.assert_array_equal(getattr(other, name), getattr(reference, name))


def test_quality_threshold_keeps_fewer_features_as_it_rises():
    low = len(harrissift.detect(TRAINING, quality=0.005))
    high = len(harrissift.detect(TRAINING, quality=0.05))
    assert low > high > 0


@pytest.mark.parametrize("value,error", [(-0.1, ValueError), (1.5, ValueError),
                                         (float("nan"), ValueError), ("0.1", TypeError),
                                         (True, TypeError)],
                         ids=["negative", "above_one", "nan", "text", "bool"])
def test_bad_quality_raises(value, error):
    with pytest.raises(error, match="quality"):
        harrissift.detect(SCENE, quality=value)


def squared_distances(rows, query):
    """The recognition's distance to every row: each difference rounded to float, its square
    added in double and the sum rounded to float after every step, in column order."""
    total = numpy.zeros(len(rows), dtype=numpy.float32)
    for column in range(rows.shape[1]):
        difference = (query[column] - rows[:, column]).astype(numpy.float32)
        square = difference.astype(numpy.float64) ** 2
        total = (total.astype(numpy.float64) + square).astype(numpy.float32)
    return total


@pytest.fixture(scope="module")
def random_rows():
    rng = numpy.random.default_rng(42)
    rows = rng.random((600, 16), dtype=numpy.float32)
    queries = rng.random((80, 16), dtype=numpy.float32)
    return rows, queries


def test_exact_search_finds_the_brute_force_nearest_row(random_rows):
    rows, queries = random_rows
    tree = harrissift.KdTree(rows)
    assert (len(tree), tree.size, tree.dimension) == (600, 600, 16)
    indices, distances = tree.query(queries, leaves=0)
    assert indices.dtype == numpy.int64 and indices.shape == (80,)
    assert distances.dtype == numpy.float32 and distances.shape == (80,)
    for k, query in enumerate(queries):
        every = squared_distances(rows, query)
        assert indices[k] == numpy.argmin(every)
        assert distances[k] == every.min()


def test_bounded_search_reports_the_distance_of_the_row_it_names(random_rows):
    rows, queries = random_rows
    tree = harrissift.KdTree(rows)
    indices, distances = tree.query(queries, leaves=3)
    exact = tree.query(queries, leaves=0)[1]
    for k, query in enumerate(queries):
        assert distances[k] == squared_distances(rows, query)[indices[k]]
    assert (distances >= exact).all()
    default = tree.query(queries)
    numpy.testing.assert_array_equal(default[0], tree.query(queries, leaves=70)[0])


def test_search_does_not_depend_on_threads_or_layout(random_rows):
    rows, queries = random_rows
    tree = harrissift.KdTree(rows)
    reference = tree.query(queries, threads=1)
    for indices, distances in (tree.query(queries, threads=4),
                               harrissift.KdTree(numpy.asfortranarray(rows)).query(queries),
                               tree.query(numpy.asfortranarray(queries))):
        numpy.testing.assert_array_equal(indices, reference[0])
        numpy.testing.assert_array_equal(distances, reference[1])


def test_no_queries_give_empty_results(random_rows):
    tree = harrissift.KdTree(random_rows[0])
    indices, distances = tree.query(numpy.zeros((0, 16), dtype=numpy.float32))
    assert indices.shape == (0,) and indices.dtype == numpy.int64
    assert distances.shape == (0,) and distances.dtype == numpy.float32


def with_value(shape, row, column, value):
    array = numpy.ones(shape, dtype=numpy.float32)
    array[row, column] = value
    return array


# (name, tree rows, exception, words of the message)
BAD_TREES = [
    ("list", [[1.0, 2.0]], TypeError, "numpy array"),
    ("float64", numpy.ones((4, 8)), TypeError, "float32"),
    ("one_dimension", numpy.ones(8, dtype=numpy.float32), ValueError, "N x D"),
    ("three_dimensions", numpy.ones((2, 4, 8), dtype=numpy.float32), ValueError, "N x D"),
    ("no_rows", numpy.ones((0, 8), dtype=numpy.float32), ValueError, "empty"),
    ("no_columns", numpy.ones((4, 0), dtype=numpy.float32), ValueError, "empty"),
    ("nan", with_value((4, 8), 2, 5, numpy.nan), ValueError, "NaN at row 2, column 5"),
    ("infinity", with_value((4, 8), 0, 1, numpy.inf), ValueError, "infinity at row 0"),
]


@pytest.mark.parametrize("rows,error,words", [row[1:] for row in BAD_TREES],
                         ids=[row[0] for row in BAD_TREES])
def test_bad_tree_rows_raise(rows, error, words):
    with pytest.raises(error, match=words):
        harrissift.KdTree(rows)


# (name, queries of a tree of 8 columns, leaves, exception, words of the message)
BAD_QUERIES = [
    ("other_width", numpy.ones((3, 7), dtype=numpy.float32), 70, ValueError,
     "7 values per row, the tree's rows 8"),
    ("float64", numpy.ones((3, 8)), 70, TypeError, "float32"),
    ("one_dimension", numpy.ones(8, dtype=numpy.float32), 70, ValueError, "N x D"),
    ("nan", with_value((3, 8), 1, 0, numpy.nan), 70, ValueError, "NaN at row 1, column 0"),
    ("negative_leaves", numpy.ones((3, 8), dtype=numpy.float32), -1, ValueError, "leaves"),
    ("float_leaves", numpy.ones((3, 8), dtype=numpy.float32), 2.5, TypeError, "leaves"),
]


@pytest.mark.parametrize("queries,leaves,error,words", [row[1:] for row in BAD_QUERIES],
                         ids=[row[0] for row in BAD_QUERIES])
def test_bad_queries_raise(queries, leaves, error, words):
    tree = harrissift.KdTree(numpy.ones((4, 8), dtype=numpy.float32))
    with pytest.raises(error, match=words):
        tree.query(queries, leaves=leaves)

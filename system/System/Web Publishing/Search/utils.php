<?php
// Searching, sorting and paging the property data of the search page.

function vorn_is_number($value)
{
    return is_int($value) || is_float($value) || (is_string($value) && is_numeric($value));
}

// True when the property row matches every filled-in search field.
function vorn_row_matches($row, $search_items, $query)
{
    foreach ($search_items as $name => $item) {
        if (!isset($query[$name]))
            continue;
        $wanted = trim((string)$query[$name]);
        if ($wanted === '')
            continue;
        $value = $row[$item['datacol']];
        switch ($item['type']) {
        case 'int_min':
            if (!vorn_is_number($wanted))
                break;
            if (!vorn_is_number($value) || (float)$value < (float)$wanted)
                return false;
            break;
        case 'int_max':
            if (!vorn_is_number($wanted))
                break;
            if (!vorn_is_number($value) || (float)$value > (float)$wanted)
                return false;
            break;
        case 'string_same':
            if (strcasecmp(trim((string)$value), $wanted) != 0)
                return false;
            break;
        case 'string_contains':
            if (stripos((string)$value, $wanted) === false)
                return false;
            break;
        }
    }
    return true;
}

// The column of the sort option ("maxprice", "maxprice-reversed", ...).
function vorn_sort_rows(&$rows, $search_items, $sort, $default_column, $default_reversed)
{
    $reversed = false;
    $column = (string)$sort;
    if ($column === '' || $column === 'none') {
        $column = $default_column;
        $reversed = $default_reversed;
    }
    if (substr($column, -9) === '-reversed') {
        $column = substr($column, 0, -9);
        $reversed = true;
    }
    if (!isset($search_items[$column]))
        return;
    $col = $search_items[$column]['datacol'];
    $numeric = in_array($search_items[$column]['type'], array('int_min', 'int_max'));
    // A stable sort: rows of equal value keep the order of the data file.
    $keyed = array();
    foreach ($rows as $i => $row)
        $keyed[] = array($i, $row);
    usort($keyed, function ($a, $b) use ($col, $numeric, $reversed) {
        $x = $a[1][$col];
        $y = $b[1][$col];
        if ($numeric)
            $c = ((float)$x < (float)$y) ? -1 : (((float)$x > (float)$y) ? 1 : 0);
        else
            $c = strcasecmp((string)$x, (string)$y);
        if ($reversed)
            $c = -$c;
        return $c != 0 ? $c : $a[0] - $b[0];
    });
    $rows = array();
    foreach ($keyed as $k)
        $rows[] = $k[1];
}

function vorn_page_url($query, $page)
{
    $query['page'] = $page;
    return 'search.php?' . http_build_query($query);
}

// The whole search or results page.
function vorn_search_page($search_items, $vdata, $lang, $properties, $query, $extension)
{
    $searching = false;
    foreach ($search_items as $name => $item)
        if (isset($query[$name]) && trim((string)$query[$name]) !== '')
            $searching = true;
    if (isset($query['search']))
        $searching = true;

    if (!$searching) {
        $page = vorn_template('page_search');
        $page = vorn_replace_tag($page, '{category.name}', vorn_html($lang['page_header']));
        $page = vorn_replace_tag($page, '{category.headline}', vorn_html($lang['page_header']));
        $page = vorn_replace_tag($page, '{category.introduction}', vorn_html($lang['page_introduction']));
        return vorn_replace_tag($page, '{category.properties}', vorn_template('search_form'));
    }

    $found = array();
    foreach ($properties as $row)
        if (vorn_row_matches($row, $search_items, $query))
            $found[] = $row;
    vorn_sort_rows($found, $search_items, isset($query['sort']) ? $query['sort'] : '', $vdata->sort_column,
                   $vdata->sort_reversed);

    $per_page = max(1, (int)$vdata->max_properties_per_page);
    $page_count = max(1, (int)ceil(count($found) / $per_page));
    $current = isset($query['page']) ? (int)$query['page'] : 1;
    $current = min(max(1, $current), $page_count);
    $ids = array();
    foreach (array_slice($found, ($current - 1) * $per_page, $per_page) as $row)
        $ids[] = $row[0];

    $page = vorn_template('page_results');
    $page = vorn_replace_tag($page, '{category.name}', vorn_html($lang['resultspage_header']));
    $page = vorn_replace_tag($page, '{category.headline}', vorn_html($lang['resultspage_header']));
    $page = vorn_replace_tag($page, '{category.introduction}', vorn_html($lang['resultspage_introduction']));
    $page = vorn_replace_tag($page, '{category.propertycount}', count($found));
    if (count($ids) == 0)
        $table = str_ireplace('{category.noPropertiesLabel}', vorn_html($lang['no_properties_found']),
                              vorn_template('no_properties'));
    else
        $table = vorn_results_table($ids, $vdata->property_column_count, $extension);
    $page = vorn_replace_tag($page, '{category.properties}', $table);
    $page = str_replace('{navigation_first}', vorn_html(vorn_page_url($query, 1)), $page);
    $page = str_replace('{navigation_previous}', vorn_html(vorn_page_url($query, max(1, $current - 1))), $page);
    $page = str_replace('{navigation_next}', vorn_html(vorn_page_url($query, min($page_count, $current + 1))), $page);
    $page = str_replace('{navigation_last}', vorn_html(vorn_page_url($query, $page_count)), $page);
    return $page;
}
?>

<?php
// Templates of the search pages, written by the generator.

function vorn_template($name)
{
    // Only the fixed template names are read.
    $name = preg_replace('/[^a-z_]/', '', $name);
    $file = dirname(__FILE__) . '/templates/' . $name . '.html';
    if (!is_file($file))
        return '';
    return file_get_contents($file);
}

function vorn_property_row($id, $extension)
{
    $id = preg_replace('/[^0-9A-Za-z_-]/', '', (string)$id);
    $extension = preg_replace('/[^0-9A-Za-z]/', '', (string)$extension);
    if ($id === '' || $extension === '')
        return '';
    $file = dirname(__FILE__) . '/property_rows/property' . $id . '.' . $extension;
    if (!is_file($file))
        return '';
    return file_get_contents($file);
}

// Case-insensitive replacement of a simple tag.
function vorn_replace_tag($text, $tag, $value)
{
    return str_ireplace($tag, $value, $text);
}

function vorn_html($text)
{
    return htmlspecialchars((string)$text, ENT_QUOTES, 'UTF-8');
}

// The properties table of one result page.
function vorn_results_table($rows, $columns, $extension)
{
    if (count($rows) == 0)
        return '';
    $cols = min(max(1, (int)$columns), count($rows));
    $width = $cols >= 2 ? 'width="' . intdiv(100, $cols) . '%"' : '';
    $cell_begin = str_ireplace('{width}', $width, vorn_template('table_cell_begin'));
    $row_begin = vorn_template('table_row_begin');
    $html = vorn_template('table_begin');
    $in_row = 0;
    $rows_started = 0;
    foreach ($rows as $id) {
        if ($in_row == 0) {
            $html .= $row_begin;
            $rows_started++;
        }
        $html .= $cell_begin . vorn_property_row($id, $extension) . '</td>';
        if (++$in_row == $columns) {
            $html .= '</tr>';
            $in_row = 0;
        }
    }
    if ($in_row > 0) {
        if ($rows_started > 1)
            for (; $in_row < $columns; $in_row++)
                $html .= $cell_begin . '&nbsp;</td>';
        $html .= '</tr>';
    }
    return $html . '</table>';
}
?>

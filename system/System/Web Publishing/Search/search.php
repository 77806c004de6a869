<?php
// Search page of the generated web site. The generator writes the data
// (search/properties_data.php), the page templates (search/templates/) and
// one result row per property (search/property_rows/).
error_reporting(E_ERROR | E_PARSE);
require_once(dirname(__FILE__) . '/search/utils.php');
require_once(dirname(__FILE__) . '/search/templates.php');
require_once(dirname(__FILE__) . '/search/properties_data.php');

$vorn_html_extension = '<vorn_html_extension>';
echo vorn_search_page($search_items, $vdata, $lang, $properties, $_GET, $vorn_html_extension);
?>
